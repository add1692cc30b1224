#!/bin/bash
# placeholder replaced below
exit 0

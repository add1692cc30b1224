// The loadable library is the codec archive linked whole; this unit only gives
// the linker a source of the library's own.

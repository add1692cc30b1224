// kv5820mf.dll as a COM server: the class factory of the decoder transform,
// and the registration that puts it in Media Foundation's video decoder
// category for 'JPG ' and 'XJPG' frames.
#include <windows.h>
#include <mfapi.h>
#include <mferror.h>

#include <cwchar>

#include "driver/mf/decoder_transform.h"
#include "driver/mf/identifiers.h"
#include "jpeg/decoder.h"

namespace kv::driver {

namespace {

// Stateless: one object serves every caller, its count is the server's.
class DecoderFactory final : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        // Both interfaces get the same pointer; every other one gets null and E_NOINTERFACE.
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
            *object = static_cast<IClassFactory*>(this);
            // The caller's reference lands in the server-wide count, so DllCanUnloadNow answers
            // S_FALSE until it is released.
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(serverReferences().fetch_add(1) + 1); }
    // fetch_sub returns the count before the subtraction, hence the second - 1. Nothing is deleted
    // at zero, because the factory is a static object.
    ULONG STDMETHODCALLTYPE Release() override { return ULONG(serverReferences().fetch_sub(1) - 1); }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        // Runs on every call, ahead of the transform's creation, so no transform from this factory
        // exists before the tables have been built.
        jpeg::buildDecoderTables();
        return createDecoderTransform(riid, object);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override
    {
        // A lock adds to the same count as a reference, so a locked server stays loaded with no
        // object alive. Each TRUE needs a matching FALSE.
        if (lock)
            serverReferences().fetch_add(1);
        else
            serverReferences().fetch_sub(1);
        return S_OK;
    }
};

DecoderFactory factory;

// "{38E0840C-...}" of the decoder's class.
void classIdText(wchar_t (&text)[40]) { StringFromGUID2(decoderClassId, text, 40); }

// HKLM\Software\Classes\CLSID\{class}: where COM finds the server.
void classKeyPath(wchar_t (&path)[80])
{
    // The GUID text is 38 characters with its braces, 39 with the terminator. The 23 characters of
    // the key prefix bring the path to 62, within its 80.
    wchar_t id[40];
    classIdText(id);
    std::swprintf(path, 80, L"Software\\Classes\\CLSID\\%ls", id);
}

LONG setString(HKEY key, const wchar_t* name, const wchar_t* value)
{
    // The registry wants the size in bytes with the terminator: "Both" gives (4 + 1) * 2 = 10.
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                          DWORD((std::wcslen(value) + 1) * sizeof(wchar_t)));
}

HRESULT registerClass()
{
    // This DLL's own path, found from one of its functions.
    HMODULE module = nullptr;
    // With the reference count left unchanged, the handle needs no FreeLibrary.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&classIdText), &module))
        return HRESULT_FROM_WIN32(GetLastError());
    wchar_t file[MAX_PATH];
    const DWORD length = GetModuleFileNameW(module, file, MAX_PATH);
    // A path that does not fit is cut and its length comes back as MAX_PATH, so that value is
    // refused too and no cut path is registered.
    if (length == 0 || length >= MAX_PATH)
        return E_FAIL;
    wchar_t path[80];
    classKeyPath(path);
    HKEY classKey = nullptr, serverKey = nullptr;
    LONG status =
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_WRITE, nullptr, &classKey, nullptr);
    if (status == ERROR_SUCCESS) {
        // A null name sets the key's default value, here the class's display name.
        status = setString(classKey, nullptr, decoderName);
        if (status == ERROR_SUCCESS)
            status = RegCreateKeyExW(classKey, L"InprocServer32", 0, nullptr, 0, KEY_WRITE, nullptr,
                                     &serverKey, nullptr);
        if (status == ERROR_SUCCESS) {
            // The default value of InprocServer32 is the path COM loads the DLL from.
            status = setString(serverKey, nullptr, file);
            if (status == ERROR_SUCCESS)
                status = setString(serverKey, L"ThreadingModel", L"Both");
            // Closed whether or not the values were written; status keeps the first error.
            RegCloseKey(serverKey);
        }
        RegCloseKey(classKey);
    }
    return HRESULT_FROM_WIN32(status);
}

HRESULT unregisterClass()
{
    wchar_t path[80];
    classKeyPath(path);
    const LONG status = RegDeleteTreeW(HKEY_LOCAL_MACHINE, path);
    // A key that is already gone counts as success, so unregistering can be repeated.
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND ? S_OK : HRESULT_FROM_WIN32(status);
}

} // namespace

} // namespace kv::driver

using namespace kv::driver;

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (!IsEqualCLSID(rclsid, decoderClassId))
        return CLASS_E_CLASSNOTAVAILABLE;
    // QueryInterface takes the reference the caller must release.
    return factory.QueryInterface(riid, object);
}

STDAPI DllCanUnloadNow() { return serverReferences().load() == 0 ? S_OK : S_FALSE; }

STDAPI DllRegisterServer()
{
    // The class goes first, so Media Foundation does not list a decoder that COM cannot create.
    HRESULT result = registerClass();
    if (FAILED(result))
        return result;
    MFT_REGISTER_TYPE_INFO inputs[] = {{MFMediaType_Video, jpegSubtype},
                                       {MFMediaType_Video, xjpegSubtype}};
    MFT_REGISTER_TYPE_INFO outputs[] = {{MFMediaType_Video, MFVideoFormat_NV12},
                                        {MFMediaType_Video, MFVideoFormat_YUY2},
                                        {MFMediaType_Video, MFVideoFormat_RGB32},
                                        {MFMediaType_Video, MFVideoFormat_RGB24}};
    // MFTRegister takes a non-const name, so it gets a copy; the array's size includes the
    // terminator.
    wchar_t name[sizeof decoderName / sizeof decoderName[0]];
    std::wcscpy(name, decoderName);
    // The 2 and the 4 must match the lengths of the arrays above.
    result =
        MFTRegister(decoderClassId, MFT_CATEGORY_VIDEO_DECODER, name, 0, 2, inputs, 4, outputs, nullptr);
    if (FAILED(result))
        unregisterClass(); // nothing half registered
    return result;
}

STDAPI DllUnregisterServer()
{
    // Both go, whichever of them is there.
    const HRESULT transform = MFTUnregister(decoderClassId);
    // Runs even if MFTUnregister failed, and its own error is the one reported first.
    const HRESULT server = unregisterClass();
    if (FAILED(server))
        return server;
    return SUCCEEDED(transform) || transform == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ? S_OK
                                                                                         : transform;
}

// What the Media Foundation decoder's Wine tests share: the frames, the
// VfW codec as the oracle (ICDecompress), and frames through IMFTransform
// into output buffers with guard bytes on both sides.
#pragma once

#include <windows.h>
#include <mfapi.h>
#include <mfidl.h>
#include <mftransform.h>

#include <atomic>
#include <string>
#include <vector>

#include "host_check.h"

// The IUnknown of the tests' own COM objects: counted references, and the
// object as Interface under IID_IUnknown and each of `ids` (Interface's IID
// and those of the interfaces it extends).
template <typename Interface, const IID&... ids>
class CountedObject : public Interface {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        if (IsEqualIID(riid, IID_IUnknown) || (IsEqualIID(riid, ids) || ...)) {
            *object = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(++references); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const LONG left = --references;
        if (left == 0)
            delete this;
        return ULONG(left);
    }

protected:
    CountedObject() = default;
    virtual ~CountedObject() = default;

private:
    std::atomic<LONG> references{1};
};

extern char codecPath[MAX_PATH];
extern char transformPath[MAX_PATH];
extern char dataDirectory[MAX_PATH];
extern char clipPath[MAX_PATH];

// The attribute of an IMFActivate from MFTEnumEx that names the transform's
// class (MF_TRANSFORM_CLSID_Attribute, which mingw-w64's import libraries
// lack).
constexpr GUID transformClassIdAttribute = {
    0x6821c42b, 0x65a4, 0x4e82, {0x99, 0xbc, 0x9a, 0x88, 0x20, 0x5e, 0xcd, 0x0c}};

// One compressed frame and the stream format it comes in.
struct Fixture {
    std::string name;
    std::vector<BYTE> bytes;
    int width = 0, height = 0;
    GUID subtype{};
    DWORD tag = 0;
};

// A fixture frame of the fixture folder; empty bytes when it is missing.
Fixture readFixture(const char* file, int width, int height);
// The fixture frames and a few frames of the clip (352 x 288: the rows the
// codec rebuilds in frames of that width), one of them as 'XJPG'.
std::vector<Fixture> allFixtures();
// Every frame of the clip, in order, with its format.
std::vector<Fixture> clipFrames();

// One output format, as the transform's type and as an ICDecompress
// destination that holds the same bytes.
struct OutputCase {
    const char* name;
    const GUID* subtype;
    int bitCount;  // of the ICDecompress destination
    DWORD tag;     // its biCompression
    bool topDown;  // rows top first: a positive stride for the transform
    bool vfwHasIt; // ICDecompress writes it (NV12 it does not)
};
std::vector<OutputCase> outputCases(); // every format ICDecompress also writes
OutputCase outputCase(const char* name);
int imageSize(const OutputCase& output, int width, int height);

// Installs kv5820.dll for ICOpen (as the installer does).
bool installCodec();
// The frame through ICDecompress into `output`'s destination.
bool icDecompress(const Fixture& frame, const OutputCase& output, std::vector<BYTE>& image);

// Media types.
void setRatio(IMFAttributes* type, REFGUID key, UINT32 high, UINT32 low);
IMFMediaType* jpegType(const GUID& subtype, UINT32 width, UINT32 height, bool withoutSize = false);
IMFMediaType* outputType(const GUID& subtype, UINT32 width, UINT32 height, INT32 stride = 0);
// Input and output types for a frame, set on the transform.
bool setTypes(IMFTransform* transform, const Fixture& frame, const OutputCase& output);

// A sample holding a copy of `bytes`, with a time and duration.
IMFSample* inputSample(const std::vector<BYTE>& bytes, LONGLONG time, LONGLONG duration);

// An output buffer inside a larger block whose bytes around it are guards,
// so that a write outside the buffer is seen.
struct GuardedOutput {
    IMFSample* sample = nullptr;
    IMFMediaBuffer* buffer = nullptr;
    std::vector<BYTE> block;
    size_t start = 0, length = 0;
    explicit GuardedOutput(size_t bytes);
    ~GuardedOutput();
    GuardedOutput(const GuardedOutput&) = delete;
    GuardedOutput& operator=(const GuardedOutput&) = delete;
    bool guardsIntact() const;
    bool bufferUntouched() const; // nothing written at all
    std::vector<BYTE> image(size_t bytes) const;
};

// One frame through the transform (types set for it first), its image in
// `image`; false when it gives none.
bool decodeThrough(IMFTransform* transform, const Fixture& frame, const OutputCase& output,
                   std::vector<BYTE>& image);

// The decoder as MFTEnumEx finds and activates it (mft_test.cpp).
IMFTransform* activateDecoder(const GUID& subtype);

// Cases of mft_hostile.cpp.
void hostileInput();
void typeChangesAndMessages();
void instancesOnThreads();
// Case of mf_session.cpp.
void mediaSession();

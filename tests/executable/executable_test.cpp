// morvelin.exe as Windows sees it: a 32-bit GUI program that needs no DLL but Windows' own,
// carrying its layout, icon, manifest and version as resources. The expected values come from
// the source files the resources are made from, read here on their own.
#define UNICODE
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Binary mode matters on Windows, where text mode would change line ends and so the offsets and
// bytes the tests compare. A file that can't be opened throws, which fails the test.
std::string ReadFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(std::string("cannot read ") + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each char becomes one wchar_t without any code page conversion, which is right for ASCII text
// only.
std::wstring Wide(const char* text) { return std::wstring(text, text + std::strlen(text)); }

std::string Lower(std::string s) {
    // tolower accepts only values an unsigned char can hold, so a negative char must be converted
    // first.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// The executable's resources, loaded as data: nothing of it runs.
class Resources {
public:
    Resources() : module_(LoadLibraryExW(Wide(MORVELIN_EXE).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
    ~Resources() {
        if (module_) FreeLibrary(module_);
    }
    bool Loaded() const { return module_ != nullptr; }
    // The bytes of a resource, empty if there is none.
    std::string Get(LPCWSTR type, LPCWSTR name) const {
        // FindResourceW takes the name before the type, the reverse of Get's own order. The bytes
        // found belong to the loaded module and are not freed here; the returned string is a copy.
        HRSRC found = FindResourceW(module_, name, type);
        HGLOBAL loaded = found ? LoadResource(module_, found) : nullptr;
        const void* data = loaded ? LockResource(loaded) : nullptr;
        return data ? std::string(static_cast<const char*>(data), SizeofResource(module_, found)) : std::string();
    }

private:
    HMODULE module_;
};

// Copies the value out, so the offset need not be aligned for T. A value that would run past the
// end comes back as zeros: four bytes at offset 18 of a 20-byte string give 0. The walk through
// the import table relies on this to stop.
template <typename T>
T At(const std::string& bytes, std::size_t offset) {
    T value{};
    if (offset + sizeof value <= bytes.size()) std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

class ExecutableTest : public testing::Test {
protected:
    // A fatal failure here keeps the test's body from running, so Get is not called without a
    // module.
    void SetUp() override { ASSERT_TRUE(resources_.Loaded()) << "cannot load " << MORVELIN_EXE << " (error " << GetLastError() << ")"; }
    Resources resources_;
};

TEST_F(ExecutableTest, IsA32BitGuiProgramImportingOnlyWindowsOwnDlls) {
    const std::string image = ReadFile(MORVELIN_EXE);
    // The DOS header at the start of the file keeps the offset of the PE signature at 0x3C. The
    // file header follows the signature's 4 bytes, and the optional header follows that.
    const auto pe = At<std::uint32_t>(image, 0x3C);
    // The length is given because the signature contains zero bytes, at which a plain literal
    // would end.
    ASSERT_EQ(image.substr(pe, 4), std::string("PE\0\0", 4));
    const auto file = At<IMAGE_FILE_HEADER>(image, pe + 4);
    EXPECT_EQ(file.Machine, IMAGE_FILE_MACHINE_I386);
    const auto optional = At<IMAGE_OPTIONAL_HEADER32>(image, pe + 4 + sizeof file);
    // Checked before the data directories are used: in the 64-bit form of this header they lie at
    // another offset.
    ASSERT_EQ(optional.Magic, IMAGE_NT_OPTIONAL_HDR32_MAGIC);
    // No console window: the GUI subsystem.
    EXPECT_EQ(optional.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);

    // The import directory, found through the section that holds it.
    const std::size_t sections = pe + 4 + sizeof file + file.SizeOfOptionalHeader;
    // Turns an address in the loaded image into an offset in the file. With a section at address
    // 0x2000 whose data starts at 0x800 in the file, 0x2010 becomes 0x810. An address in no
    // section gives the file's size, where At reads zeros and c_str() an empty string.
    const auto fileOffset = [&](std::uint32_t rva) -> std::size_t {
        for (int i = 0; i < file.NumberOfSections; ++i) {
            const auto s = At<IMAGE_SECTION_HEADER>(image, sections + i * sizeof(IMAGE_SECTION_HEADER));
            // Either size can be the larger: the data in the file is padded to its alignment,
            // while memory may extend beyond what the file stores.
            if (rva >= s.VirtualAddress && rva < s.VirtualAddress + std::max(s.Misc.VirtualSize, s.SizeOfRawData))
                return rva - s.VirtualAddress + s.PointerToRawData;
        }
        return image.size();
    };
    const IMAGE_DATA_DIRECTORY imports = optional.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    std::set<std::string> dlls;
    // The table has no count: a descriptor of zeros ends it. Running off the end of the file ends
    // the loop too, because At then gives zeros.
    for (std::size_t at = fileOffset(imports.VirtualAddress);; at += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        const auto descriptor = At<IMAGE_IMPORT_DESCRIPTOR>(image, at);
        if (descriptor.Name == 0) break;
        // Import names may be written in either case, as in KERNEL32.dll, so they are lowered to
        // match the list below.
        dlls.insert(Lower(image.c_str() + fileOffset(descriptor.Name)));
    }
    const std::set<std::string> windowsOwn = {"kernel32.dll", "user32.dll", "gdi32.dll", "comctl32.dll", "msvcrt.dll"};
    for (const std::string& dll : dlls) EXPECT_TRUE(windowsOwn.count(dll)) << "imports " << dll << ", which Windows does not ship";
    // The loop above would also pass with no imports found at all. Requiring these two shows that
    // the table was really read.
    EXPECT_TRUE(dlls.count("user32.dll") && dlls.count("gdi32.dll"));
}

TEST_F(ExecutableTest, CarriesTheLayoutDescriptionUnchanged) {
    EXPECT_EQ(resources_.Get(RT_RCDATA, L"TFORM1"), ReadFile(MORVELIN_LAYOUT));
}

TEST_F(ExecutableTest, IconIsOne32By32ImageOf32BitsWithTheSourcePicturesPixels) {
    // The directory: one entry, 32 x 32, 32 bits per pixel.
    const std::string directory = resources_.Get(RT_GROUP_ICON, L"MAINICON");
    // A 6-byte header and one 14-byte entry, so the entry's fields start at offset 6: width at 6,
    // height at 7, bits per pixel at 12, image size at 14 and, at 18, the id of the RT_ICON
    // resource with the picture.
    ASSERT_EQ(directory.size(), 6u + 14u);
    EXPECT_EQ(At<std::uint16_t>(directory, 2), 1);  // an icon, not a cursor
    EXPECT_EQ(At<std::uint16_t>(directory, 4), 1);
    EXPECT_EQ(At<std::uint8_t>(directory, 6), 32);
    EXPECT_EQ(At<std::uint8_t>(directory, 7), 32);
    EXPECT_EQ(At<std::uint16_t>(directory, 12), 32);
    const std::uint16_t id = At<std::uint16_t>(directory, 18);
    const std::string image = resources_.Get(RT_ICON, MAKEINTRESOURCEW(id));
    ASSERT_EQ(image.size(), At<std::uint32_t>(directory, 14));

    // Windows makes an icon of it.
    HICON icon = CreateIconFromResourceEx(reinterpret_cast<BYTE*>(const_cast<char*>(image.data())), static_cast<DWORD>(image.size()),
                                          TRUE, 0x00030000, 32, 32, LR_DEFAULTCOLOR);
    ASSERT_NE(icon, nullptr);
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP colour{};
    GetObjectW(info.hbmColor, sizeof colour, &colour);
    EXPECT_EQ(colour.bmWidth, 32);
    EXPECT_EQ(colour.bmHeight, 32);
    // GetIconInfo makes new bitmaps for colour and mask, which the caller must delete besides the
    // icon itself.
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(icon);

    // Its pixels are the source picture's: BGRA rows bottom-up after the header, against the
    // PAM's RGBA rows top-down.
    const std::string pam = ReadFile(MORVELIN_ICON);
    const std::size_t data = pam.find("ENDHDR\n");
    ASSERT_NE(data, std::string::npos);
    // Skips the 7 characters of "ENDHDR\n". The size check that follows also bounds the reads in
    // the loop below.
    const std::string rgba = pam.substr(data + 7);
    ASSERT_EQ(rgba.size(), 32u * 32u * 4u);
    const auto header = At<BITMAPINFOHEADER>(image, 0);
    ASSERT_EQ(header.biSize, sizeof header);
    EXPECT_EQ(header.biBitCount, 32);
    EXPECT_EQ(header.biHeight, 64) << "colour and mask";
    // Wrong pixels are counted and reported once, instead of one failure for each of up to 1024.
    int wrong = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const char* want = rgba.data() + (y * 32 + x) * 4;
            // Row 31 - y turns the picture over: with the 40-byte header, the source's top left
            // pixel is found at 40 + 31 * 32 * 4 = 4008. Blue and red swap places in the
            // comparison; green and alpha keep theirs.
            const char* have = image.data() + sizeof header + ((31 - y) * 32 + x) * 4;
            wrong += have[0] != want[2] || have[1] != want[1] || have[2] != want[0] || have[3] != want[3];
        }
    EXPECT_EQ(wrong, 0) << "pixels of the icon differ from morvelin-icon.pam";
}

TEST_F(ExecutableTest, ManifestAsksForCommonControls6AndTheInvokersRights) {
    // Number 1 is the id under which Windows looks for a program's own manifest.
    const std::string manifest = resources_.Get(RT_MANIFEST, MAKEINTRESOURCEW(1));
    ASSERT_FALSE(manifest.empty());
    // A plain text search, so the spelling must match exactly: the same attribute in single quotes
    // or with spaces around the equals sign would fail.
    for (const char* wanted : {"name=\"Microsoft.Windows.Common-Controls\"", "version=\"6.0.0.0\"", "publicKeyToken=\"6595b64144ccf1df\"",
                               "language=\"*\"", "level=\"asInvoker\"", "uiAccess=\"false\""})
        EXPECT_NE(manifest.find(wanted), std::string::npos) << "no " << wanted << " in\n" << manifest;
    // Windows scales the window itself, and applies no list of systems.
    for (const char* unwanted : {"dpiAware", "dpiAwareness", "supportedOS"})
        EXPECT_EQ(manifest.find(unwanted), std::string::npos) << unwanted << " in\n" << manifest;
}

TEST_F(ExecutableTest, VersionResourceNamesTheProductAndTheProjectsVersion) {
    const std::wstring path = Wide(MORVELIN_EXE);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    // VerQueryValueW returns pointers into this block, so it must live as long as fixed, product
    // and fileVersion are used.
    std::vector<char> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    std::ostringstream version;
    // Each DWORD holds two parts of the version: 0x00010002 and 0x00030000 give "1.2.3". The
    // fourth part is not compared.
    version << HIWORD(fixed->dwFileVersionMS) << '.' << LOWORD(fixed->dwFileVersionMS) << '.' << HIWORD(fixed->dwFileVersionLS);
    EXPECT_EQ(version.str(), MORVELIN_VERSION);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
    wchar_t* product = nullptr;
    // The key 040904B0 is the language and the code page in hex: 0409 is US English, 04B0 is 1200,
    // Unicode. Strings stored under another pair would not be found.
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\StringFileInfo\\040904B0\\ProductName", reinterpret_cast<void**>(&product), &length));
    EXPECT_EQ(std::wstring(product), L"Morvelin");
    wchar_t* fileVersion = nullptr;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\StringFileInfo\\040904B0\\FileVersion", reinterpret_cast<void**>(&fileVersion), &length));
    EXPECT_EQ(std::wstring(fileVersion), Wide(MORVELIN_VERSION));
}

}  // namespace

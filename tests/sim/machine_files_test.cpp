// Files, devices and drive letters of the simulated PC, through the win layer.
#include <cstring>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "sim/core/machine.h"
#include "sim/os/files.h"
#include "sim/os/security.h"
#include "win/api.h"

namespace {

using namespace win;

class MachineFilesTest : public ::testing::Test {
protected:
    // Same per-test powered-on machine. Files(), Users() and Log() expose its file system, rights
    // and event log for setup and checks.
    void SetUp() override { machine.PowerOn(); }

    // Share mode defaults to 0, so a handle from this helper is exclusive unless a test passes
    // sharing flags. The security and template arguments are always null.
    HANDLE Open(const char* path, DWORD access, DWORD creation, DWORD share = 0) {
        return CreateFileA(path, access, share, nullptr, creation, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    // Fails the test unless every byte of text is written in one call.
    void Write(HANDLE file, const std::string& text) {
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
        ASSERT_EQ(written, text.size());
    }

    sim::Machine machine;
};

TEST_F(MachineFilesTest, CreationDispositionsFollowWin32) {
    machine.Files().AddFile("C:\\TEMP\\old.bin", {1, 2, 3});
    // Rows run in order against one file system. The CREATE_ALWAYS row must come after the other
    // rows on old.bin because it truncates it to 0 bytes. The OPEN_ALWAYS row creates new.bin, so
    // rows before it see new.bin missing.
    struct Case {
        const char* path;
        DWORD creation;
        bool opens;
        DWORD error; // last error after the call
        std::size_t sizeAfter;
    } cases[] = {
        {"C:\\TEMP\\old.bin", CREATE_NEW, false, ERROR_FILE_EXISTS, 3},
        {"C:\\TEMP\\old.bin", OPEN_EXISTING, true, 0, 3},
        {"C:\\TEMP\\old.bin", OPEN_ALWAYS, true, ERROR_ALREADY_EXISTS, 3},
        {"C:\\TEMP\\old.bin", CREATE_ALWAYS, true, ERROR_ALREADY_EXISTS, 0},
        {"C:\\TEMP\\new.bin", OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND, 0},
        {"C:\\NOWHERE\\new.bin", CREATE_NEW, false, ERROR_PATH_NOT_FOUND, 0},
        {"C:\\TEMP\\new.bin", OPEN_ALWAYS, true, 0, 0},
        {"C:\\TEMP\\bad?.bin", CREATE_NEW, false, 123, 0},
        {"C:\\TEMP\\x.bin", 0, false, ERROR_INVALID_PARAMETER, 0},
        {"C:\\TEMP", OPEN_EXISTING, false, ERROR_ACCESS_DENIED, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " disposition " + std::to_string(c.creation));
        // Seeding the last error with 12345 shows whether a call sets it. A successful
        // OPEN_EXISTING must clear it to 0, and OPEN_ALWAYS and CREATE_ALWAYS on an existing file
        // report ERROR_ALREADY_EXISTS even though they succeed.
        SetLastError(12345);
        HANDLE file = Open(c.path, GENERIC_READ | GENERIC_WRITE, c.creation);
        EXPECT_EQ(file != INVALID_HANDLE_VALUE, c.opens);
        EXPECT_EQ(GetLastError(), c.error);
        if (file != INVALID_HANDLE_VALUE) {
            // sizeAfter shows each disposition's effect on content: CREATE_ALWAYS leaves old.bin
            // at 0 bytes where OPEN_ALWAYS kept 3.
            EXPECT_EQ(GetFileSize(file, nullptr), c.sizeAfter);
            CloseHandle(file);
        }
    }
}

TEST_F(MachineFilesTest, WriteSeekReadRoundTripWithCaseInsensitivePaths) {
    HANDLE file = Open("C:\\TEMP\\Data.bin", GENERIC_WRITE, CREATE_NEW);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    Write(file, "hello");
    // A write beyond the end fills the gap with zeros.
    EXPECT_EQ(SetFilePointer(file, 8, nullptr, FILE_BEGIN), 8u);
    Write(file, "!");
    CloseHandle(file);

    // Forward slashes, lower case, "." and "x\.." all resolve to the same stored file as
    // C:\TEMP\Data.bin.
    file = Open("c:/temp/./x/../DATA.BIN", GENERIC_READ, OPEN_EXISTING);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // high starts at 7, so the check proves the call writes the upper 32 bits of the size.
    DWORD high = 7;
    EXPECT_EQ(GetFileSize(file, &high), 9u);
    EXPECT_EQ(high, 0u);
    char buffer[16] = {};
    DWORD read = 0;
    // The offset is measured from the end: 9 - 4 = 5, the first of the three zero bytes.
    EXPECT_EQ(SetFilePointer(file, -4, nullptr, FILE_END), 5u);
    // The 16-byte request is cut to the 4 bytes left before the end.
    ASSERT_TRUE(ReadFile(file, buffer, sizeof(buffer), &read, nullptr));
    EXPECT_EQ(read, 4u);
    EXPECT_EQ(std::string(buffer, 4), std::string("\0\0\0!", 4));
    // At the end a read succeeds with nothing read.
    ASSERT_TRUE(ReadFile(file, buffer, sizeof(buffer), &read, nullptr));
    EXPECT_EQ(read, 0u);
    // A position before the start is refused with INVALID_SET_FILE_POINTER and a last error.
    EXPECT_EQ(SetFilePointer(file, -1, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), 131u);
    // Writing through a handle opened for reading is refused.
    EXPECT_FALSE(WriteFile(file, "x", 1, &read, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    CloseHandle(file);

    // The content is read back through a differently cased path.
    EXPECT_EQ(machine.Files().Text("C:\\TEMP\\DATA.BIN"), std::string("hello\0\0\0!", 9));
    // Each successful WriteFile logs one file-write event, and the refused write through the read
    // handle adds none. The path keeps the spelling of the first open, and the offset records
    // where the second write began. Only the CREATE_NEW open logs file-create.
    const auto writes = machine.Log().OfKind("file-write");
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0]["path"], "C:\\TEMP\\Data.bin");
    EXPECT_EQ(writes[1]["offset"], 8);
    EXPECT_EQ(machine.Log().OfKind("file-create").size(), 1u);
}

TEST_F(MachineFilesTest, ReadOnlyFilesRefuseWritesAndDeletion) {
    // The file is stored with an upper-case name and read-only plus archive attributes, then
    // reached below through a differently cased path.
    machine.Files().AddFile("C:\\WINDOWS\\system32\\drivers\\MTK.SYS", {0xAA},
                            FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
    const char* path = "C:\\WINDOWS\\SYSTEM32\\DRIVERS\\mtk.sys";
    EXPECT_EQ(GetFileAttributesA(path), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_EQ(Open(path, GENERIC_WRITE, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(DeleteFileA(path));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // Copying onto a read-only destination fails with access denied; here source and destination
    // name the same file.
    EXPECT_FALSE(CopyFileA("C:\\WINDOWS\\system32\\drivers\\mtk.sys", path, FALSE));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

    // Clearing the read-only bit is what lets the delete below succeed.
    ASSERT_TRUE(SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(GetFileAttributesA(path), FILE_ATTRIBUTE_NORMAL);
    ASSERT_TRUE(DeleteFileA(path));
    EXPECT_FALSE(machine.Files().Exists(path));
    EXPECT_EQ(GetFileAttributesA(path), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // A missing file in an existing folder gives ERROR_FILE_NOT_FOUND; a missing folder gives
    // ERROR_PATH_NOT_FOUND.
    EXPECT_EQ(GetFileAttributesA("C:\\NO\\mtk.sys"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    // Only the attribute change is logged, not the queries. The deletion is logged with the path
    // as stored, not as the caller spelled it.
    EXPECT_EQ(machine.Log().OfKind("file-attributes").size(), 1u);
    ASSERT_EQ(machine.Log().OfKind("file-delete").size(), 1u);
    EXPECT_EQ(machine.Log().OfKind("file-delete")[0]["path"], "C:\\WINDOWS\\system32\\drivers\\MTK.SYS");
}

TEST_F(MachineFilesTest, SharingModesDecideConcurrentOpensAndDeletion) {
    machine.Files().AddFile("C:\\TEMP\\f.bin", {1});
    // Share mode 0 locks the file. A second open fails even though it offers read sharing, and
    // deletion fails too.
    HANDLE exclusive = Open("C:\\TEMP\\f.bin", GENERIC_READ, OPEN_EXISTING, 0);
    ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Open("C:\\TEMP\\f.bin", GENERIC_READ, OPEN_EXISTING, FILE_SHARE_READ), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_FALSE(DeleteFileA("C:\\TEMP\\f.bin"));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    CloseHandle(exclusive);

    // Two readers that both share reading can coexist.
    HANDLE shared = Open("C:\\TEMP\\f.bin", GENERIC_READ, OPEN_EXISTING, FILE_SHARE_READ);
    HANDLE second = Open("C:\\TEMP\\f.bin", GENERIC_READ, OPEN_EXISTING, FILE_SHARE_READ);
    EXPECT_NE(second, INVALID_HANDLE_VALUE);
    // A writer is refused while the readers do not share writing.
    EXPECT_EQ(Open("C:\\TEMP\\f.bin", GENERIC_WRITE, OPEN_EXISTING, FILE_SHARE_READ), INVALID_HANDLE_VALUE);
    CloseHandle(shared);
    CloseHandle(second);
    // Deletion succeeds here once both reading handles are closed.
    EXPECT_TRUE(DeleteFileA("C:\\TEMP\\f.bin"));
}

TEST_F(MachineFilesTest, CopyFileRules) {
    machine.Files().AddFile("C:\\TEMP\\MTK.SYS", {1, 2, 3, 4});
    machine.Files().AddFile("C:\\TEMP\\other.sys", {9});
    // A missing source gives not found. An existing destination with failIfExists TRUE gives
    // ERROR_FILE_EXISTS. A missing destination folder gives path not found.
    EXPECT_FALSE(CopyFileA("C:\\TEMP\\missing.sys", "C:\\TEMP\\x.sys", FALSE));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(CopyFileA("C:\\TEMP\\MTK.SYS", "C:\\TEMP\\other.sys", TRUE));
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    EXPECT_FALSE(CopyFileA("C:\\TEMP\\MTK.SYS", "C:\\NOWHERE\\MTK.SYS", FALSE));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

    // With failIfExists FALSE the 1-byte other.sys is replaced by the 4-byte source. With TRUE the
    // copy into drivers succeeds because no file is there yet.
    ASSERT_TRUE(CopyFileA("C:\\TEMP\\MTK.SYS", "C:\\TEMP\\other.sys", FALSE));
    ASSERT_TRUE(CopyFileA("C:\\TEMP\\MTK.SYS", "C:\\WINDOWS\\system32\\DRIVERS\\MTK.SYS", TRUE));
    EXPECT_EQ(machine.Files().Contents("C:\\WINDOWS\\system32\\drivers\\mtk.sys"),
              (std::vector<std::uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(machine.Files().Contents("C:\\TEMP\\other.sys")->size(), 4u);
    // Only the two successful copies are logged. The second keeps the destination as the caller
    // spelled it and records the 4 copied bytes.
    const auto copies = machine.Log().OfKind("file-copy");
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[1]["to"], "C:\\WINDOWS\\system32\\DRIVERS\\MTK.SYS");
    EXPECT_EQ(copies[1]["size"], 4);
}

TEST_F(MachineFilesTest, WithoutAdministratorRightsTheWindowsDirectoryIsReadOnly) {
    // Clearing the administrator flag makes C:\WINDOWS refuse file creation, deletion and new
    // directories. Reads there and writes in C:\TEMP still work.
    machine.Users().administrator = false;
    machine.Files().AddFile("C:\\WINDOWS\\system32\\ntport.dll", {1});
    EXPECT_EQ(Open("C:\\WINDOWS\\system32\\new.dll", GENERIC_WRITE, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(DeleteFileA("C:\\WINDOWS\\system32\\ntport.dll"));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(CreateDirectoryA("C:\\WINDOWS\\x", nullptr));
    // Reading is fine, and so is the temporary directory.
    HANDLE reader = Open("C:\\WINDOWS\\system32\\ntport.dll", GENERIC_READ, OPEN_EXISTING);
    EXPECT_NE(reader, INVALID_HANDLE_VALUE);
    CloseHandle(reader);
    HANDLE temp = Open("C:\\TEMP\\MTK.SYS", GENERIC_WRITE, CREATE_ALWAYS);
    EXPECT_NE(temp, INVALID_HANDLE_VALUE);
    CloseHandle(temp);
}

TEST_F(MachineFilesTest, DirectoriesAndAttributes) {
    // Directory lookups ignore case, and a folder's attributes are exactly
    // FILE_ATTRIBUTE_DIRECTORY.
    EXPECT_EQ(GetFileAttributesA("C:\\WINDOWS\\SYSTEM32"), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_TRUE(CreateDirectoryA("C:\\TEMP\\sub", nullptr));
    EXPECT_FALSE(CreateDirectoryA("C:\\TEMP\\sub", nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    // Intermediate folders are not created: C:\TEMP\a does not exist, so creating a\b fails.
    EXPECT_FALSE(CreateDirectoryA("C:\\TEMP\\a\\b", nullptr));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    // DeleteFileA refuses a directory with access denied rather than not found.
    EXPECT_FALSE(DeleteFileA("C:\\TEMP\\sub"));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // Only the one successful directory creation is logged.
    EXPECT_EQ(machine.Log().OfKind("dir-create").size(), 1u);
}

// Device double whose open check and control handler tests can steer and inspect.
class FakeDevice : public sim::DeviceNode {
public:
    // Returning 0 allows the open, and a nonzero value refuses it and becomes the last error. With
    // refuseQueryOpen set, only opens asking for no access (0) are refused.
    DWORD OpenError(DWORD access) override {
        return access == 0 && refuseQueryOpen ? ERROR_ACCESS_DENIED : 0;
    }
    // Control 0x1234 with exactly one input byte and at least one output byte writes the input
    // plus one (41 gives 42) and reports 1 byte returned. Every other call sets error to
    // ERROR_NOT_READY, which reaches the caller as the last error.
    BOOL IoControl(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned,
                   DWORD& error) override {
        // The code is recorded before any check, so refused codes are visible to the test too.
        lastCode = code;
        if (code == 0x1234 && in != nullptr && inSize == 1 && out != nullptr && outSize >= 1) {
            *static_cast<BYTE*>(out) = static_cast<BYTE>(*static_cast<BYTE*>(in) + 1);
            *returned = 1;
            return TRUE;
        }
        error = ERROR_NOT_READY;
        return FALSE;
    }
    DWORD lastCode = 0;
    bool refuseQueryOpen = false;
};

TEST_F(MachineFilesTest, DeviceNamesOpenDevicesAndForwardControls) {
    auto device = std::make_shared<FakeDevice>();
    // Device names are matched regardless of case. A name with no device registered fails as file
    // not found.
    machine.AddDevice("\\\\.\\MtkSys", device);
    EXPECT_EQ(Open("\\\\.\\Nothing", GENERIC_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    // CREATE_NEW does not fail on a device as it would on an existing file.
    HANDLE handle = Open("\\\\.\\MTKSYS", GENERIC_READ | GENERIC_WRITE, CREATE_NEW);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    BYTE in = 41;
    BYTE out = 0;
    DWORD returned = 99;
    ASSERT_TRUE(DeviceIoControl(handle, 0x1234, &in, 1, &out, 1, &returned, nullptr));
    EXPECT_EQ(out, 42);
    EXPECT_EQ(returned, 1u);
    // The device's own error becomes the last error.
    EXPECT_FALSE(DeviceIoControl(handle, 0x9999, nullptr, 0, nullptr, 0, &returned, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_NOT_READY);
    EXPECT_EQ(device->lastCode, 0x9999u);
    DWORD read = 0;
    // Device handles accept controls but refuse ReadFile.
    EXPECT_FALSE(ReadFile(handle, &out, 1, &read, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
    CloseHandle(handle);

    // Only an open asking for access 0 is refused; the earlier read-write open is unaffected by
    // this flag.
    device->refuseQueryOpen = true;
    EXPECT_EQ(Open("\\\\.\\MtkSys", 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

    // A file handle answers no device controls.
    HANDLE file = Open("C:\\TEMP\\f", GENERIC_WRITE, CREATE_NEW);
    // A wrong kind of handle gives ERROR_INVALID_FUNCTION, while a handle naming nothing gives
    // ERROR_INVALID_HANDLE, as the next test shows.
    EXPECT_FALSE(DeviceIoControl(file, 0x1234, &in, 1, &out, 1, &returned, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
    CloseHandle(file);
}

// Each call refuses a handle of the wrong kind, a handle that names nothing, a missing
// name and a name that names nothing with the result and the last error Win32 gives.
TEST_F(MachineFilesTest, RefusedHandlesAndNamesSetTheLastError) {
    machine.AddDevice("\\\\.\\MtkSys", std::make_shared<FakeDevice>());
    HANDLE device = Open("\\\\.\\MtkSys", GENERIC_READ, OPEN_EXISTING);
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
    HANDLE file = Open("C:\\TEMP\\f", GENERIC_READ | GENERIC_WRITE, CREATE_NEW);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // 0x7777 is a handle value that names nothing, used to tell an unknown handle from a handle of
    // the wrong kind.
    HANDLE nothing = reinterpret_cast<HANDLE>(0x7777);
    BYTE byte = 0;
    DWORD count = 0;
    struct Case {
        const char* what;
        // Each call is wrapped to return a DWORD, so BOOL results, sizes and attributes compare in
        // one table.
        std::function<DWORD()> call;
        DWORD result;
        DWORD error;
    };
    const Case cases[] = {
        {"read from nothing", [&] { return DWORD(ReadFile(nothing, &byte, 1, &count, nullptr)); }, FALSE,
         ERROR_INVALID_HANDLE},
        {"write to a device", [&] { return DWORD(WriteFile(device, &byte, 1, &count, nullptr)); }, FALSE,
         ERROR_INVALID_FUNCTION},
        {"size of nothing", [&] { return GetFileSize(nothing, nullptr); }, INVALID_FILE_SIZE,
         ERROR_INVALID_HANDLE},
        {"size of a device", [&] { return GetFileSize(device, nullptr); }, INVALID_FILE_SIZE,
         ERROR_INVALID_FUNCTION},
        {"control of nothing",
         [&] { return DWORD(DeviceIoControl(nothing, 0x1234, nullptr, 0, nullptr, 0, &count, nullptr)); },
         FALSE, ERROR_INVALID_HANDLE},
        {"delete no name", [] { return DWORD(DeleteFileA(nullptr)); }, FALSE, ERROR_INVALID_PARAMETER},
        {"delete a missing file", [] { return DWORD(DeleteFileA("C:\\TEMP\\none")); }, FALSE,
         ERROR_FILE_NOT_FOUND},
        {"attributes of no name", [] { return GetFileAttributesA(nullptr); }, INVALID_FILE_ATTRIBUTES,
         ERROR_INVALID_PARAMETER},
        {"attributes in a missing folder", [] { return GetFileAttributesA("C:\\NONE\\f"); },
         INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
        {"set attributes of no name", [] { return DWORD(SetFileAttributesA(nullptr, 0)); }, FALSE,
         ERROR_INVALID_PARAMETER},
        {"set attributes of a missing file", [] { return DWORD(SetFileAttributesA("C:\\TEMP\\none", 0)); },
         FALSE, ERROR_FILE_NOT_FOUND},
    };
    for (const auto& c : cases) {
        // Clearing the last error first means a matching error must have been set by the call
        // itself.
        SetLastError(0);
        EXPECT_EQ(c.call(), c.result) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
    CloseHandle(file);
    CloseHandle(device);
}

TEST_F(MachineFilesTest, LogicalDriveStringsAndTypes) {
    // Letters are accepted in either case and are listed in alphabetical order, not the order they
    // were added.
    machine.SetDriveLetter('e', DRIVE_CDROM);
    machine.SetDriveLetter('D', DRIVE_CDROM);
    // Three entries of four characters each ("C:\" plus a terminator) and a final terminator make
    // 13 characters.
    const std::string expected("C:\\\0D:\\\0E:\\\0\0", 13);
    char small[12];
    std::memset(small, 'x', sizeof(small));
    // Too small (no room for the final zero): the size needed, buffer untouched.
    EXPECT_EQ(GetLogicalDriveStringsA(12, small), 13u);
    EXPECT_EQ(small[0], 'x');
    char buffer[64];
    // On success the count excludes the final terminator: 12.
    EXPECT_EQ(GetLogicalDriveStringsA(sizeof(buffer), buffer), 12u);
    EXPECT_EQ(std::string(buffer, 13), expected);

    // Roots are accepted with or without the trailing backslash and in any case. An unknown
    // letter, or a path below a root, gives DRIVE_NO_ROOT_DIR.
    EXPECT_EQ(GetDriveTypeA("C:\\"), DRIVE_FIXED);
    EXPECT_EQ(GetDriveTypeA("d:\\"), DRIVE_CDROM);
    EXPECT_EQ(GetDriveTypeA("E:"), DRIVE_CDROM);
    EXPECT_EQ(GetDriveTypeA("F:\\"), DRIVE_NO_ROOT_DIR);
    EXPECT_EQ(GetDriveTypeA("C:\\WINDOWS"), DRIVE_NO_ROOT_DIR);
    // Setting a letter to DRIVE_NO_ROOT_DIR drops it from the list, leaving C and D: 8 characters.
    machine.SetDriveLetter('E', DRIVE_NO_ROOT_DIR);
    EXPECT_EQ(GetLogicalDriveStringsA(sizeof(buffer), buffer), 8u);
}

// A 32-bit program on 64-bit Windows: System32 is SysWOW64 to it, but for the folders both
// kinds of program share (the driver store only from Windows 7 on); elsewhere, and on a
// 32-bit system, names are what they say.
TEST_F(MachineFilesTest, Wow64RedirectsTheSystemFolder) {
    // The table drives Wow64Path directly, without any file calls, and each row sets the facts it
    // needs on the shared machine before the lookup.
    const struct {
        bool wow64;
        const char* version;
        const char* name;
        const char* reached;
    } cases[] = {
        {true, "6.0", "C:\\WINDOWS\\system32\\ntport.dll", "C:\\WINDOWS\\SysWOW64\\ntport.dll"},
        {true, "6.0", "c:\\windows\\SYSTEM32\\DRIVERS\\mtk.sys", "C:\\WINDOWS\\SysWOW64\\DRIVERS\\mtk.sys"},
        {true, "6.0", "C:\\WINDOWS\\system32", "C:\\WINDOWS\\SysWOW64"},
        {true, "6.0", "C:\\WINDOWS\\system32\\drivers\\etc\\hosts",
         "C:\\WINDOWS\\system32\\drivers\\etc\\hosts"},
        {true, "6.0", "C:\\WINDOWS\\system32\\spool\\x", "C:\\WINDOWS\\system32\\spool\\x"},
        {true, "6.0", "C:\\WINDOWS\\system32\\catroot2", "C:\\WINDOWS\\system32\\catroot2"},
        {true, "6.0", "C:\\WINDOWS\\system32\\catroot3\\x", "C:\\WINDOWS\\SysWOW64\\catroot3\\x"},
        {true, "6.0", "C:\\WINDOWS\\system32\\LogFiles\\x", "C:\\WINDOWS\\system32\\LogFiles\\x"},
        {true, "6.0", "C:\\WINDOWS\\system32\\DriverStore\\x", "C:\\WINDOWS\\SysWOW64\\DriverStore\\x"},
        {true, "6.1", "C:\\WINDOWS\\system32\\DriverStore\\x", "C:\\WINDOWS\\system32\\DriverStore\\x"},
        {true, "6.0", "C:\\WINDOWS\\lastgood\\system32\\x", "C:\\WINDOWS\\lastgood\\SysWOW64\\x"},
        {true, "6.0", "C:\\WINDOWS\\regedit.exe", "C:\\WINDOWS\\SysWOW64\\regedit.exe"},
        {true, "6.0", "C:\\WINDOWS\\system32x\\a", "C:\\WINDOWS\\system32x\\a"},
        {true, "6.0", "C:\\TEMP\\a.bin", "C:\\TEMP\\a.bin"},
        {false, "6.0", "C:\\WINDOWS\\system32\\ntport.dll", "C:\\WINDOWS\\system32\\ntport.dll"},
    };
    // Matching works on whole path components: catroot2 is kept, catroot3 is redirected and
    // system32x is left alone. The prefix becomes C:\WINDOWS\SysWOW64 while the rest keeps the
    // caller's spelling, as in DRIVERS\mtk.sys. A system32 folder under lastgood and regedit.exe
    // in the Windows folder are also reached in SysWOW64.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        machine.Facts().wow64 = c.wow64;
        // Reads the digit after the dot, so "6.1" gives minor version 1; this works only for
        // single-digit minors.
        machine.Facts().minorVersion = c.version[2] - '0';
        machine.Facts().majorVersion = 6;
        EXPECT_EQ(machine.Wow64Path(c.name), c.reached);
    }
}

// Every function that takes a file name goes through the redirector: what the program
// writes, copies, reads and deletes in System32 is in SysWOW64, and the 64-bit folder's own
// files stay out of its sight.
TEST_F(MachineFilesTest, Wow64FileFunctionsReachSysWow64) {
    // Only the drivers folder is added under SysWOW64, and the copy into system32\DRIVERS lands
    // there. A copy into a missing folder fails with path not found, as CopyFileRules shows.
    machine.Facts().wow64 = true;
    machine.Files().AddDirectory("C:\\WINDOWS\\SysWOW64\\drivers");
    // A file in the real system32 shows that the redirected program cannot see the 64-bit folder's
    // own files.
    machine.Files().AddFile("C:\\WINDOWS\\system32\\native.sys", {1});
    machine.Files().AddFile("C:\\TEMP\\MTK.SYS", {1, 2});
    HANDLE file = Open("C:\\WINDOWS\\system32\\ntport.dll", GENERIC_WRITE, CREATE_NEW);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    EXPECT_TRUE(machine.Files().Exists("C:\\WINDOWS\\SysWOW64\\ntport.dll"));
    EXPECT_FALSE(machine.Files().Exists("C:\\WINDOWS\\system32\\ntport.dll"));
    ASSERT_TRUE(CopyFileA("C:\\TEMP\\MTK.SYS", "C:\\WINDOWS\\system32\\DRIVERS\\MTK.SYS", FALSE));
    EXPECT_TRUE(machine.Files().Exists("C:\\WINDOWS\\SysWOW64\\drivers\\MTK.SYS"));
    EXPECT_FALSE(machine.Files().Exists("C:\\WINDOWS\\system32\\drivers\\MTK.SYS"));
    // Attribute queries are redirected too. The copied driver is visible through the system32
    // name, and native.sys is not.
    EXPECT_NE(GetFileAttributesA("C:\\WINDOWS\\system32\\DRIVERS\\MTK.SYS"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesA("C:\\WINDOWS\\system32\\native.sys"), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(CreateDirectoryA("C:\\WINDOWS\\system32\\Ostrel", nullptr));
    EXPECT_TRUE(machine.Files().Exists("C:\\WINDOWS\\SysWOW64\\Ostrel"));
    // DeleteFileA follows the same redirection and removes the SysWOW64 copy.
    EXPECT_TRUE(DeleteFileA("C:\\WINDOWS\\system32\\DRIVERS\\MTK.SYS"));
    EXPECT_FALSE(machine.Files().Exists("C:\\WINDOWS\\SysWOW64\\drivers\\MTK.SYS"));
}

} // namespace

/*
 * Checks the registration texts and the bytes of the App Paths value. The text tests build
 * entries, menus and a script from a program path and look for exact lines in them; the value's
 * bytes are then tested without a registry. In a Windows build the last test sends a path through
 * WriteAppPathValue and reads it back with the registry helper, and skips itself unless it runs
 * under wine.
 */
#include <gtest/gtest.h>

#include <string>

#include "registration.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(ExecLine, programIsQuotedEscapedAndPercentDoubled) {
    const struct {
        std::string program;
        // The text after both escaping passes. A backslash in the path becomes two for the quotes
        // and then four for the key file; a double quote becomes \" and then \\".
        std::string exec;
    } cases[] = {
        {"/usr/bin/velumark", R"("/usr/bin/velumark")"},
        {"/opt/my apps/velumark", R"("/opt/my apps/velumark")"},
        {"/opt/100%/velumark", R"("/opt/100%%/velumark")"},
        // Inside the quotes '"', '`', '$' and '\' take a backslash; the key-file escaping then
        // doubles every backslash.
        {R"(/opt/a"b/v)", R"("/opt/a\\"b/v")"},
        {"/opt/$HOME`x`/v", R"("/opt/\\$HOME\\`x\\`/v")"},
        {R"(/opt/a\b/v)", R"("/opt/a\\\\b/v")"},
        // Characters beyond ASCII pass unchanged, whatever their bytes.
        {"/opt/注释/v", R"("/opt/注释/v")"},
    };
    for (const auto& c : cases) EXPECT_EQ(DesktopExecProgram(c.program), c.exec) << c.program;
    // A single quote cannot stand inside single quotes in sh, so they are closed, \' is added and
    // they are opened again.
    EXPECT_EQ(ShellQuoted("/opt/it's here/v"), R"('/opt/it'\''s here/v')");
}

TEST(MenuTexts, everyEntryStartsTheCommandWithTheChosenPathAndShowsTheIcon) {
    const std::string exec = DesktopExecProgram("/opt/my apps/velumark");
    const std::string entry = DesktopEntryText(exec);
    const std::string dolphin = DolphinServiceMenuText(exec);
    // This one takes the plain path and quotes it for sh itself; the other three take the Exec
    // text that DesktopExecProgram has already escaped. Mixing them up would quote twice or not at
    // all.
    const std::string nautilus = NautilusScriptText("/opt/my apps/velumark");
    const std::string nemo = NemoActionText(exec);

    EXPECT_TRUE(entry.starts_with("[Desktop Entry]\nType=Application\n"));
    EXPECT_TRUE(Contains(entry, "\nName=Velumark\n"));
    EXPECT_TRUE(Contains(entry, "\nName[zh_CN]=Velumark文件注释\n"));
    EXPECT_TRUE(Contains(entry, "\nExec=\"/opt/my apps/velumark\" %f\n"));
    EXPECT_TRUE(Contains(entry, "\nIcon=velumark\n"));
    EXPECT_TRUE(Contains(dolphin, "\nMimeType=all/all;\n"));
    EXPECT_TRUE(Contains(dolphin, "\n[Desktop Action annotate]\nName=Velumark注释\nIcon=velumark\n"));
    EXPECT_TRUE(Contains(dolphin, "\nExec=\"/opt/my apps/velumark\" %f\n"));
    EXPECT_TRUE(nautilus.starts_with("#!/bin/sh\n"));
    EXPECT_TRUE(Contains(nautilus, "exec '/opt/my apps/velumark' \"$chosen\"\n"));
    EXPECT_TRUE(nemo.starts_with("[Nemo Action]\nName=Velumark注释\n"));
    // The menu entries speak the desktop's language: Chinese by default, English for en*.
    EXPECT_TRUE(Contains(dolphin, "\nName[en]=Velumark Notes\n"));
    EXPECT_TRUE(Contains(nemo, "\nName[en]=Velumark Notes\nComment[en]=Add notes to the chosen file or folder with Velumark\n"));
    EXPECT_TRUE(Contains(nemo, "\nExec=\"/opt/my apps/velumark\" %F\n"));
    EXPECT_TRUE(Contains(nemo, "\nIcon-Name=velumark\n"));
    EXPECT_TRUE(Contains(nemo, "\nSelection=s\n"));
    EXPECT_TRUE(Contains(nemo, "\nQuote=double\n"));
    // Every text ends its last line.
    for (const std::string& text : {entry, dolphin, nautilus, nemo}) EXPECT_TRUE(text.ends_with("\n")) << text;
}

// Text put into a template must not be searched for placeholders again, or a path holding %1 or %2
// would pull in another value. DesktopExecProgram also doubles each percent sign, while the shell
// script keeps /opt/%1/v unchanged.
TEST(MenuTexts, aCommandThatLooksLikeAPlaceholderStaysAsItIs) {
    EXPECT_TRUE(Contains(DesktopEntryText(DesktopExecProgram("/opt/%1%2/v")), "\nExec=\"/opt/%%1%%2/v\" %f\nIcon="));
    EXPECT_TRUE(Contains(DolphinServiceMenuText("%1"), "\nName=Velumark注释\nIcon=velumark\nExec=%1 %f\n"));
    EXPECT_TRUE(Contains(NautilusScriptText("/opt/%1/v"), "exec '/opt/%1/v' \"$chosen\"\n"));
}

TEST(AppPathValue, pathThenTwoZeroBytesAndAtMost254Bytes) {
    std::string data;
    ASSERT_TRUE(AppPathValueData("C:\\Program Files\\Velumark\\Velumark.exe", data));
    // The explicit length keeps the zero bytes, which would otherwise end the literal: 38 bytes of
    // path and two zeros make 40.
    EXPECT_EQ(data, std::string("C:\\Program Files\\Velumark\\Velumark.exe\0\0", 40));
    EXPECT_EQ(data.size(), 40u);

    const std::string longest = "C:\\" + std::string(251, 'a');
    ASSERT_TRUE(AppPathValueData(longest, data));
    EXPECT_EQ(data.size(), 256u);
    EXPECT_EQ(data.substr(254), std::string("\0\0", 2));

    // At 255 bytes the path is refused, and data, which still holds the value built before, must
    // come back empty.
    EXPECT_FALSE(AppPathValueData(longest + "b", data));
    EXPECT_TRUE(data.empty());
}

#ifdef _WIN32
// Wine's ntdll exports its version; Windows' own does not.
bool RunningUnderWine() {
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

struct RegistryValue {
    bool present = false;
    DWORD type = REG_NONE;
    std::string data;
};

RegistryValue ReadAppPathsValue(const char* name) {
    RegistryValue value;
    HKEY key = nullptr;
    // A missing key gives the same answer as a missing value, so the test can ask before the key
    // exists.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kAppPathsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return value;
    DWORD size = 0;
    // The first query passes no buffer and only learns the size. The second fills the buffer, and
    // the last resize keeps the byte count it returned, closing zeros included.
    if (RegQueryValueExA(key, name, nullptr, &value.type, nullptr, &size) == ERROR_SUCCESS) {
        value.data.resize(size);
        value.present = RegQueryValueExA(key, name, nullptr, &value.type, reinterpret_cast<BYTE*>(value.data.data()),
                                         &size) == ERROR_SUCCESS;
        value.data.resize(size);
    }
    RegCloseKey(key);
    return value;
}

void WriteAppPathsText(const char* name, const std::string& text) {
    HKEY key = nullptr;
    // A failed ASSERT leaves only this helper, not the test that called it, and it needs a void
    // function.
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kAppPathsKey, 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>(text.size() + 1)),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

// The repair's own key and value, in the registry of the wine prefix the test runs in. On a real
// Windows it would change the machine's registry and needs administrator rights, so it runs
// under wine only.
TEST(AppPathRegistry, createsTheKeyWritesTheMultiStringAndKeepsTheKeysOtherValues) {
    if (!RunningUnderWine()) GTEST_SKIP() << "writes HKEY_LOCAL_MACHINE; runs only in a throwaway wine prefix";
    // Clears what an earlier run left, since a failed ASSERT below returns before the cleanup at
    // the end. The result is ignored because the key may not exist.
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kAppPathsKey);
    ASSERT_FALSE(ReadAppPathsValue(kAppPathsValueName).present);

    const std::string first = "C:\\Program Files\\Velumark\\Velumark.exe";
    ASSERT_EQ(WriteAppPathValue(first), RepairResult::Repaired);
    RegistryValue value = ReadAppPathsValue(kAppPathsValueName);
    ASSERT_TRUE(value.present);
    EXPECT_EQ(value.type, static_cast<DWORD>(REG_MULTI_SZ));
    EXPECT_EQ(value.data, first + std::string("\0\0", 2));

    // The key exists now: it is opened, "path" is overwritten, everything else stays.
    WriteAppPathsText("", "default value");
    WriteAppPathsText("other", "kept");
    const std::string second = "D:\\\xB3\xCC\xD0\xF2\\Velumark.exe";  // 程序 in GBK, as the shell passes it
    // The second round writes the same path over itself: it must report success again and leave
    // one path, not two.
    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(WriteAppPathValue(second), RepairResult::Repaired) << run;
        value = ReadAppPathsValue(kAppPathsValueName);
        EXPECT_EQ(value.type, static_cast<DWORD>(REG_MULTI_SZ));
        EXPECT_EQ(value.data, second + std::string("\0\0", 2)) << run;
    }
    EXPECT_EQ(ReadAppPathsValue("").data, std::string("default value", 14));
    EXPECT_EQ(ReadAppPathsValue("other").data, std::string("kept", 5));

    // A path the value's buffer cannot hold is refused and the value keeps what it had.
    EXPECT_EQ(WriteAppPathValue("C:\\" + std::string(252, 'a')), RepairResult::ValueNotWritten);
    EXPECT_EQ(ReadAppPathsValue(kAppPathsValueName).data, second + std::string("\0\0", 2));

    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kAppPathsKey);
}
#endif

}  // namespace

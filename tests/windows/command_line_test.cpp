// polyref.exe run as a user runs it on Windows: what differs from POSIX (paths, file identity,
// names beyond the ANSI code page, line ends on the error stream, standard input) and what proves
// the build (the example page, messages, exit statuses).
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// After windows.h, whose macros gtest must not see first.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>
#include <ranges>
#include <string>
#include <utility>
#include <vector>

#include "windows/process.hpp"

namespace polyref::windows_testing {
namespace {

constexpr const char* prompt = "\r\nPress <ENTER> to terminate...";

std::string utf8(const std::wstring& text) {
    const std::u8string bytes = std::filesystem::path(text).u8string();
    return {bytes.begin(), bytes.end()};
}

// `<folder>` in an argument or message stands for the run's folder, `<drive>` for its drive.
std::wstring placed(std::wstring text, const std::filesystem::path& folder) {
    const std::wstring folder_text = folder.wstring();
    for (const auto& [token, value] :
         {std::pair<std::wstring, std::wstring>{L"<folder>", folder_text},
          std::pair<std::wstring, std::wstring>{L"<drive>", folder_text.substr(0, 2)}}) {
        for (auto at = text.find(token); at != std::wstring::npos; at = text.find(token)) {
            text.replace(at, token.size(), value);
        }
    }
    return text;
}

struct CommandCase {
    const char* name;
    std::vector<std::pair<std::wstring, std::string>> files;  // made before the run
    std::vector<std::wstring> folders;                        // made before the run
    std::vector<std::wstring> arguments;
    unsigned long status;
    std::string message;  // the error stream before the prompt
    // Files afterwards, by name: their bytes, or nullopt when there must be none.
    std::vector<std::pair<std::wstring, std::optional<std::string>>> after;
};

void PrintTo(const CommandCase& command, std::ostream* out) {
    *out << command.name;
}

class CommandLine : public ::testing::TestWithParam<CommandCase> {};

TEST_P(CommandLine, ConvertsOrReportsAsOnEveryPlatform) {
    const CommandCase& command = GetParam();
    TemporaryFolder folder;
    for (const auto& [name, bytes] : command.files) {
        folder.write(name, bytes);
    }
    for (const std::wstring& name : command.folders) {
        std::filesystem::create_directories(folder.path() / name);
    }
    std::vector<std::wstring> arguments;
    for (const std::wstring& argument : command.arguments) {
        arguments.push_back(placed(argument, folder.path()));
    }

    const RunResult result = run_polyref(arguments, folder.path());
    EXPECT_EQ(result.status, command.status);
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(result.standard_error, command.message + prompt);
    for (const auto& [name, bytes] : command.after) {
        EXPECT_EQ(folder.read(name), bytes) << utf8(name);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLine,
    ::testing::Values(
        // The messages of each kind, with their positions; CR LF written once.
        CommandCase{"MixedBreathings",
                    {{L"p.txt", "x\n$<>a$"}},
                    {},
                    {L"p.txt"},
                    1,
                    "p.txt:2:5 Cannot mix different breathings: a with rough smooth ",
                    {{L"p.html", "x\r\n"}}},
        CommandCase{"MixedAccents",
                    {{L"p.txt", "x\n $/\\e$"}},
                    {},
                    {L"p.txt"},
                    1,
                    "p.txt:2:6 Cannot mix different accents: e with acute grave ",
                    {{L"p.html", "x\r\n "}}},
        CommandCase{"TooManyMarks",
                    {{L"p.txt", "ab\n\n$<=/|i$"}},
                    {},
                    {L"p.txt"},
                    1,
                    "p.txt:3:7 More than three diacritics together: i with rough acute "
                    "diaeresis iota subscript",
                    {{L"p.html", "ab\r\n\r\n"}}},
        CommandCase{"InvalidCombinationAcrossALineEndInAPassage",
                    {{L"p.txt", "$a b\n/b$"}},
                    {},
                    {L"p.txt"},
                    1,
                    "p.txt:2:3 Invalid diacritic combination: b with acute ",
                    {{L"p.html", "&alpha; &beta;\r\n"}}},
        CommandCase{"InputMissing",
                    {},
                    {},
                    {L"missing.txt"},
                    1,
                    "missing.txt:0:0 Cannot open file missing.txt for reading",
                    {{L"missing.html", std::nullopt}}},
        CommandCase{"InputIsAFolder",
                    {},
                    {L"folder.txt"},
                    {L"folder.txt"},
                    1,
                    "folder.txt:0:0 Cannot open file folder.txt for reading",
                    {{L"folder.html", std::nullopt}}},
        CommandCase{"OutputIsAFolder",
                    {{L"notes.txt", "$a$"}},
                    {L"notes.html"},
                    {L"notes.txt"},
                    1,
                    "notes.txt:0:0 Cannot open file notes.html for writing",
                    {}},
        // The output is never the input: not by its name, its letter case or another spelling.
        CommandCase{"OverwriteByTheSameName",
                    {{L"notes.html", "$a$\n"}},
                    {},
                    {L"notes.html"},
                    1,
                    "notes.html:0:0 Cannot overwrite input file notes.html",
                    {{L"notes.html", "$a$\n"}}},
        CommandCase{"OverwriteByLetterCase",
                    {{L"notes.html", "$a$\n"}},
                    {},
                    {L"NOTES.HTML"},
                    1,
                    "NOTES.HTML:0:0 Cannot overwrite input file NOTES.HTML",
                    {{L"notes.html", "$a$\n"}}},
        CommandCase{"OverwriteByAnotherSpelling",
                    {{L"notes.html", "$a$\n"}},
                    {L"sub"},
                    {L"sub\\..\\.\\Notes.HTML"},
                    1,
                    "sub\\..\\.\\Notes.HTML:0:0 Cannot overwrite input file sub\\..\\.\\Notes.HTML",
                    {{L"notes.html", "$a$\n"}}},
        // Windows paths: both slashes, absolute paths, a drive's current folder.
        CommandCase{"AbsolutePath",
                    {{L"pages\\notes.txt", "$a$\n"}},
                    {},
                    {L"<folder>\\pages\\notes.txt"},
                    0,
                    "",
                    {{L"pages\\notes.html", "&alpha;\r\n"}}},
        CommandCase{"DotInAFolderName",
                    {{L"dir.old\\notes", "$b$"}},
                    {},
                    {L"dir.old\\notes"},
                    0,
                    "",
                    {{L"dir.old\\notes.html", "&beta;"}}},
        CommandCase{"ForwardSlashes",
                    {{L"dir.old\\notes.txt", "$b$"}},
                    {},
                    {L"dir.old/notes.txt"},
                    0,
                    "",
                    {{L"dir.old\\notes.html", "&beta;"}}},
        CommandCase{"DriveAndFileName",
                    {{L"notes.txt", "$g$"}},
                    {},
                    {L"<drive>notes.txt"},
                    0,
                    "",
                    {{L"notes.html", "&gamma;"}}},
        // A name no ANSI code page holds: read, written and named in messages.
        CommandCase{"GreekFileName",
                    {{L"\u1f4d\u03bc\u03b7\u03c1\u03bf\u03c2.txt", "$Mo^usa$\n"}},
                    {},
                    {L"\u1f4d\u03bc\u03b7\u03c1\u03bf\u03c2.txt"},
                    0,
                    "",
                    {{L"\u1f4d\u03bc\u03b7\u03c1\u03bf\u03c2.html",
                      "&Mu;&omicron;&#x1fe6;&sigma;&alpha;\r\n"}}},
        CommandCase{"GreekFileNameInAMessage",
                    {{L"\u1f4d\u03bc\u03b7\u03c1\u03bf\u03c2.txt", "$/b"}},
                    {},
                    {L"\u1f4d\u03bc\u03b7\u03c1\u03bf\u03c2.txt"},
                    1,
                    "\xe1\xbd\x8d\xce\xbc\xce\xb7\xcf\x81\xce\xbf\xcf\x82.txt:1:4 Invalid "
                    "diacritic combination: b with acute ",
                    {{L"\u1f4d\u03bc\u03b7\u03c1\u03bf\u03c2.html", ""}}},
        CommandCase{"GreekFolderAndMissingFile",
                    {},
                    {L"\u03c3\u03b5\u03bb\u03af\u03b4\u03b5\u03c2"},
                    {L"\u03c3\u03b5\u03bb\u03af\u03b4\u03b5\u03c2\\a.txt"},
                    1,
                    "\xcf\x83\xce\xb5\xce\xbb\xce\xaf\xce\xb4\xce\xb5\xcf\x82\\a.txt:0:0 Cannot "
                    "open file \xcf\x83\xce\xb5\xce\xbb\xce\xaf\xce\xb4\xce\xb5\xcf\x82\\a.txt for "
                    "reading",
                    {}},
        // The first error ends the run; later files are not touched.
        CommandCase{"FirstErrorStopsTheRun",
                    {{L"a.txt", "$a$"}, {L"b.txt", "$/b$"}, {L"c.txt", "$g$"}},
                    {},
                    {L"a.txt", L"b.txt", L"c.txt"},
                    1,
                    "b.txt:1:4 Invalid diacritic combination: b with acute ",
                    {{L"a.html", "&alpha;"}, {L"b.html", ""}, {L"c.html", std::nullopt}}},
        CommandCase{"NoArguments", {}, {}, {}, 0, "", {}}));

TEST(CommandLineFiles, HardLinkToTheInputIsNotOverwritten) {
    TemporaryFolder folder;
    folder.write(L"page.txt", "$a$\n");
    ASSERT_NE(::CreateHardLinkW((folder.path() / L"page.html").c_str(),
                                (folder.path() / L"page.txt").c_str(), nullptr),
              0);
    const RunResult result = run_polyref({L"page.txt"}, folder.path());
    EXPECT_EQ(result.status, 1U);
    EXPECT_EQ(result.standard_error,
              std::string("page.txt:0:0 Cannot overwrite input file page.txt") + prompt);
    EXPECT_EQ(folder.read(L"page.html"), "$a$\n");
}

TEST(CommandLineFiles, ExamplePageConvertsByteForByte) {
    const std::filesystem::path examples = source_folder() / "examples";
    const std::optional<std::string> source = read_file_bytes(examples / "odyssey.txt");
    const std::optional<std::string> expected = read_file_bytes(examples / "odyssey.html");
    ASSERT_TRUE(source.has_value());
    ASSERT_TRUE(expected.has_value());
    TemporaryFolder folder;
    folder.write(L"odyssey.txt", *source);
    const RunResult result = run_polyref({L"odyssey.txt"}, folder.path());
    EXPECT_EQ(result.status, 0U);
    EXPECT_EQ(result.standard_error, prompt);
    EXPECT_EQ(folder.read(L"odyssey.html"), expected);
}

// Paths beyond MAX_PATH (260) characters, relative and absolute.
TEST(CommandLineFiles, LongPathsWork) {
    TemporaryFolder folder;
    std::wstring relative;
    std::vector<std::filesystem::path> folders;
    for (int level = 0; level < 6; ++level) {
        relative += std::wstring(60, static_cast<wchar_t>(L'a' + level)) + L".d\\";
        folders.push_back(folder.path() / relative);
        ASSERT_NE(::CreateDirectoryW(long_form(folders.back()).c_str(), nullptr), 0);
    }
    ASSERT_GT(relative.size(), 300U);
    const std::filesystem::path input = folder.write(relative + L"notes.txt", "$d$");
    const std::filesystem::path output = folder.path() / (relative + L"notes.html");

    for (const std::wstring& argument : {relative + L"notes.txt", input.wstring()}) {
        const RunResult result = run_polyref({argument}, folder.path());
        EXPECT_EQ(result.status, 0U);
        EXPECT_EQ(result.standard_error, prompt);
        EXPECT_EQ(read_file_bytes(output), "&delta;");
        (void)::DeleteFileW(long_form(output).c_str());
    }
    // The temporary folder's clean-up takes short paths only.
    (void)::DeleteFileW(long_form(input).c_str());
    for (const std::filesystem::path& nested : std::views::reverse(folders)) {
        (void)::RemoveDirectoryW(long_form(nested).c_str());
    }
}

// The manifest asks for the UTF-8 code page and long paths; the version shows in Explorer.
TEST(Build, ProgramCarriesItsManifestAndVersion) {
    HMODULE program = ::LoadLibraryExW(polyref_exe().c_str(), nullptr,
                                       LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(program, nullptr);
    auto resource_text = [&](LPCWSTR type) {
        HRSRC found = ::FindResourceW(program, MAKEINTRESOURCEW(1), type);
        HGLOBAL loaded = found == nullptr ? nullptr : ::LoadResource(program, found);
        const void* bytes = loaded == nullptr ? nullptr : ::LockResource(loaded);
        return bytes == nullptr
                   ? std::string()
                   : std::string(static_cast<const char*>(bytes), ::SizeofResource(program, found));
    };
    const std::string manifest = resource_text(MAKEINTRESOURCEW(24));  // RT_MANIFEST
    EXPECT_NE(manifest.find("<activeCodePage"), std::string::npos);
    EXPECT_NE(manifest.find(">UTF-8</activeCodePage>"), std::string::npos);
    EXPECT_NE(manifest.find(">true</longPathAware>"), std::string::npos);
    EXPECT_FALSE(resource_text(MAKEINTRESOURCEW(16)).empty());  // RT_VERSION
    (void)::FreeLibrary(program);
}

// The prompt ends at once when standard input is empty, the NUL device or missing.
TEST(Prompt, EndsAtTheEndOfAnyStandardInput) {
    for (const InputKind kind : {InputKind::pipe, InputKind::nul, InputKind::missing}) {
        SCOPED_TRACE(static_cast<int>(kind));
        TemporaryFolder folder;
        folder.write(L"notes.txt", "$a$");
        const RunResult result = run_polyref({L"notes.txt"}, folder.path(), "", kind);
        EXPECT_EQ(result.status, 0U);
        EXPECT_EQ(result.standard_error, prompt);
        EXPECT_EQ(folder.read(L"notes.html"), "&alpha;");
    }
}

TEST(Prompt, WaitsForALineAfterTheMessage) {
    TemporaryFolder folder;
    folder.write(L"notes.txt", "$/b$");
    RunningPolyref run({L"notes.txt"}, folder.path());
    ASSERT_TRUE(run.wait_for_prompt(std::chrono::seconds(30))) << run.error_so_far();
    EXPECT_TRUE(run.still_running_after(std::chrono::milliseconds(300)));
    const RunResult result = run.finish("\r\n");
    EXPECT_EQ(result.status, 1U);
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(result.standard_error,
              std::string("notes.txt:1:4 Invalid diacritic combination: b with acute ") + prompt);
}

}  // namespace
}  // namespace polyref::windows_testing

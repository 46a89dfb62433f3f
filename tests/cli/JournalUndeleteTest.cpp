// Files a real kernel deleted from ext3 and ext4 volumes, brought back through the journal by
// `twl tree --turbo` and `twl save --turbo`: each one the manifest of its image names, at its
// old path, byte for byte, and a file whose blocks went to another file flagged as possibly
// overwritten in the listing and the save report rather than saved as sound. A file kept
// inline (ext4's inline data) comes whole from the journal's copy of its inode, and saved in
// part, named so in the report, where that copy's attribute area lacks bytes of it.

#include "CliRunner.h"
#include "fixtures/JournalImages.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace twl::cli {
namespace {

using testing::CliRun;
using testing::RunTwl;

constexpr char kContainer[] = "Journal Recovered Files1/";

std::string TypeOf(const fixtures::DeletedItem& item) {
    return item.kind == "folder" ? "2" : item.kind == "symlink" ? "7" : "1";
}

// The JSON row of `path`, or "".
std::string RowOf(const std::string& json, const std::string& path) {
    const std::size_t at = json.find("{\"path\": \"/" + path + "\",");
    if (at == std::string::npos)
        return {};
    return json.substr(at, json.find('}', at) - at + 1);
}

std::string Sha256(const std::string& text, const fixtures::TempDir& dir) {
    const std::string in = dir.File("sha-in"), out = dir.File("sha-out");
    std::ofstream(in, std::ios::binary) << text;
    EXPECT_EQ(fixtures::RunShell("sha256sum < '" + in + "' | cut -c1-64 > '" + out + "'"), 0);
    std::string sum;
    std::ifstream(out) >> sum;
    return sum;
}

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(JournalUndelete, KernelDeletedFilesComeBackNamedWholeAndFlaggedWhereOverwritten) {
    const std::vector<std::string> names = fixtures::JournalImageNames();
    ASSERT_FALSE(names.empty());
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        fixtures::TempDir dir;
        const std::string image = fixtures::JournalImage(name, dir);
        ASSERT_FALSE(image.empty());
        const std::vector<fixtures::DeletedItem> manifest = fixtures::JournalManifest(name);
        ASSERT_FALSE(manifest.empty());

        const CliRun tree = RunTwl({"tree", image, "--turbo", "--format", "json"});
        ASSERT_EQ(tree.status, 0) << tree.err;
        const std::string out = dir.File("out");
        RunTwl({"save", image, "--turbo", "--out", out});
        const std::string report = FileText(out + "/twl-save-report.txt");
        for (const fixtures::DeletedItem& item : manifest) {
            SCOPED_TRACE(item.path);
            const std::string row = RowOf(tree.out, kContainer + item.path);
            ASSERT_FALSE(row.empty()) << "not listed";
            EXPECT_NE(row.find("\"type\": " + TypeOf(item) + ","), std::string::npos) << row;
            const bool flagged = row.find("\"possiblyOverwritten\": true") != std::string::npos;
            EXPECT_EQ(flagged, item.kind == "overwritten") << row;
            const std::string saved = out + "/" + kContainer + item.path;
            if (item.kind == "folder") {
                EXPECT_TRUE(std::filesystem::is_directory(saved));
            } else if (item.kind == "symlink") {
                EXPECT_EQ(Sha256(std::filesystem::read_symlink(saved).string(), dir), item.sha256);
            } else if (item.kind == "overwritten") {
                EXPECT_NE(report.find("possibly overwritten: ./" + std::string(kContainer) +
                                      item.path + " "),
                          std::string::npos)
                    << report;
            } else {
                EXPECT_NE(row.find("\"size\": " + std::to_string(item.size) + ","),
                          std::string::npos)
                    << row;
                EXPECT_EQ(Sha256(FileText(saved), dir), item.sha256);
                EXPECT_EQ(report.find("./" + std::string(kContainer) + item.path + " "),
                          std::string::npos)
                    << report;
            }
        }
    }
}

// The content the fixture script gave the file at `path`: 64-byte lines "PATH offset N", padded
// with spaces and ended by a newline, cut at `size`.
std::string PatternOf(const std::string& path, std::size_t size) {
    std::string text;
    for (std::size_t at = 0; at < size; at += 64) {
        std::string line = path + " offset " + std::to_string(at);
        line.resize(63, ' ');
        text += line + "\n";
    }
    return text.substr(0, size);
}

std::uint32_t Le32At(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4); // the test machine is little-endian, as ext4 is
    return value;
}

void PutLe32At(std::string& bytes, std::size_t at, std::uint32_t value) {
    std::memcpy(bytes.data() + at, &value, 4);
}

// The offset in `image` of the journal's copy of medium.txt's inode while it was live: the
// 256-byte record whose attribute area holds the file's second line and that has no deletion
// time (the kernel's copy of the deletion keeps the bytes too, with one).
std::size_t LiveInlineCopy(const std::string& image) {
    const std::string second = PatternOf("medium.txt", 100).substr(64);
    for (std::size_t at = image.find(second); at != std::string::npos;
         at = image.find(second, at + 1)) {
        const std::size_t record = at - at % 256;
        if (Le32At(image, record + 0x14) == 0 && Le32At(image, record + 4) == 100)
            return record;
    }
    return std::string::npos;
}

// medium.txt (100 bytes: 60 in i_block, 40 in its system.data attribute), with the journal's one
// live copy of its inode damaged by hand: the file is saved as far as the copy holds it and
// reported as partial; long.txt, whose copy is intact, is still saved whole.
TEST(JournalUndelete, AnInlineFileTheJournalCopyHoldsInPartIsSavedAsPartial) {
    constexpr std::size_t kArea = 0x80 + 32 + 4; // the first attribute entry: past the magic
    struct Damage {
        const char* what;
        std::size_t offset; // in the record
        std::uint32_t value;
        std::uint64_t recorded; // the size the report names
        std::size_t held;       // the bytes saved
    };
    const Damage damages[] = {
        {"attribute area without its magic", kArea - 4, 0, 100, 60},
        {"attribute value cut to 20 bytes", kArea + 8, 20, 100, 80},
        {"attribute value past the area", kArea + 8, 200, 100, 60},
        {"size past the inline bytes", 4, 110, 110, 100},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.what);
        fixtures::TempDir dir;
        const std::string image = fixtures::JournalImage("inline", dir);
        ASSERT_FALSE(image.empty());
        std::string bytes = FileText(image);
        const std::size_t record = LiveInlineCopy(bytes);
        ASSERT_NE(record, std::string::npos);
        PutLe32At(bytes, record + damage.offset, damage.value);
        std::ofstream(image, std::ios::binary | std::ios::trunc) << bytes;

        const std::string out = dir.File("out");
        const CliRun save = RunTwl({"save", image, "--turbo", "--out", out});
        EXPECT_NE(save.err.find("; 1 partial, 0 failed"), std::string::npos) << save.err;
        const std::string report = FileText(out + "/twl-save-report.txt");
        EXPECT_NE(report.find("partial: ./" + std::string(kContainer) +
                              "medium.txt (recorded size " + std::to_string(damage.recorded) +
                              " bytes, its inode holds " + std::to_string(damage.held) + ")"),
                  std::string::npos)
            << report;
        EXPECT_EQ(FileText(out + "/" + kContainer + "medium.txt"),
                  PatternOf("medium.txt", damage.held));
        EXPECT_EQ(FileText(out + "/" + kContainer + "long.txt"), PatternOf("long.txt", 120));
    }
}

// A scan information file keeps the journal's container as catalogue nodes, flags included;
// saving from it reads the journal again for the files' maps.
TEST(JournalUndelete, AScanInformationFileKeepsWhatTheJournalGaveBack) {
    fixtures::TempDir dir;
    const std::string image = fixtures::JournalImage("reused", dir);
    ASSERT_FALSE(image.empty());
    const std::string saved = dir.File("reused.ds1");
    ASSERT_EQ(RunTwl({"scaninfo", "save", image, "--turbo", "-o", saved}).status, 0);
    const CliRun tree = RunTwl({"tree", "--scaninfo", saved, "--format", "json"});
    ASSERT_EQ(tree.status, 0) << tree.err;
    EXPECT_NE(RowOf(tree.out, std::string(kContainer) + "first.bin")
                  .find("\"possiblyOverwritten\": true"),
              std::string::npos);
    const std::string out = dir.File("out");
    RunTwl({"save", "--scaninfo", saved, "--out", out});
    for (const fixtures::DeletedItem& item : fixtures::JournalManifest("reused")) {
        if (item.kind == "file") {
            EXPECT_EQ(Sha256(FileText(out + "/" + kContainer + item.path), dir), item.sha256)
                << item.path;
        }
    }
}

} // namespace
} // namespace twl::cli

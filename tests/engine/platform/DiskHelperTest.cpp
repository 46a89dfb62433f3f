#include "platform/DiskHelper.h"

#include "fixtures/LoopDevice.h"
#include "fixtures/TempDir.h"
#include "platform/DiskInUse.h"
#include "platform/HelperOpen.h"

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

namespace twl {
namespace {

using fixtures::LoopDevice;
using fixtures::TempDir;

constexpr std::size_t kSectors = 64;

// A disk file whose sector s holds the byte s + 1 throughout.
std::string MakeDiskFile(const TempDir& dir) {
    std::vector<std::uint8_t> bytes(kSectors * 512);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i / 512 + 1);
    const std::string file = dir.File("disk.img");
    EXPECT_TRUE(fixtures::WriteFileBytes(file, bytes));
    return file;
}

int AccessMode(const UniqueFd& fd) {
    return ::fcntl(fd.Get(), F_GETFL) & O_ACCMODE;
}

std::uint8_t ByteOfSector(const UniqueFd& fd, std::size_t sector) {
    std::uint8_t byte = 0;
    EXPECT_EQ(::pread(fd.Get(), &byte, 1, static_cast<off_t>(sector * 512)), 1);
    return byte;
}

HelperRequest Request(DiskUse use, const std::string& device, bool confirmed = false) {
    return {use, device, confirmed};
}

TEST(DiskHelper, TakesOnlyItsTwoFormsOfArguments) {
    struct Case {
        std::vector<std::string> args;
        bool taken;
        DiskUse use;
        bool confirmed;
    };
    const Case cases[] = {
        {{"read", "/dev/sdb"}, true, DiskUse::kRead, false},
        {{"overwrite", "/dev/sdb", "--confirmed"}, true, DiskUse::kOverwrite, true},
        // Taken, so that the refusal can say what is missing.
        {{"overwrite", "/dev/sdb"}, true, DiskUse::kOverwrite, false},
        {{}, false, {}, false},
        {{"read"}, false, {}, false},
        {{"read", "/dev/sdb", "--confirmed"}, false, {}, false},
        {{"read", "/dev/sdb", "/dev/sdc"}, false, {}, false},
        {{"write", "/dev/sdb"}, false, {}, false},
        {{"overwrite", "/dev/sdb", "--yes"}, false, {}, false},
        {{"overwrite", "/dev/sdb", "--confirmed", "x"}, false, {}, false},
    };
    for (const Case& c : cases) {
        std::string refusal;
        const std::optional<HelperRequest> request = ParseHelperArguments(c.args, refusal);
        ASSERT_EQ(request.has_value(), c.taken) << ::testing::PrintToString(c.args);
        if (!c.taken) {
            EXPECT_NE(refusal.find("usage: twl-disk-helper"), std::string::npos);
            continue;
        }
        EXPECT_EQ(request->use, c.use);
        EXPECT_EQ(request->device, "/dev/sdb");
        EXPECT_EQ(request->confirmed, c.confirmed);
    }
}

// Run as root, the helper must not become a way to read or write any file: whatever is not
// a block device is refused before it is opened, however it is named.
TEST(DiskHelper, OpensNothingButADisk) {
    TempDir dir;
    const std::string file = MakeDiskFile(dir);
    ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
    ASSERT_EQ(::symlink(file.c_str(), dir.File("link").c_str()), 0);
    struct Case {
        HelperRequest request;
        std::string reason;
    };
    const Case cases[] = {
        {Request(DiskUse::kRead, "disk.img"), "\"disk.img\" is not the absolute path of a disk"},
        {Request(DiskUse::kRead, ""), "\"\" is not the absolute path of a disk"},
        {Request(DiskUse::kRead, dir.File("missing")), "No such file or directory"},
        {Request(DiskUse::kRead, file), " is a regular file, not a disk"},
        {Request(DiskUse::kRead, dir.File("link")), " is a regular file, not a disk"},
        {Request(DiskUse::kRead, dir.Path()), " is a folder, not a disk"},
        {Request(DiskUse::kRead, dir.File("fifo")), " is a FIFO, not a disk"},
        {Request(DiskUse::kRead, "/dev/null"), " is a character device, not a disk"},
        {Request(DiskUse::kOverwrite, file, true), " is a regular file, not a disk"},
        {Request(DiskUse::kOverwrite, "/dev/zero", true), " is a character device, not a disk"},
    };
    for (const Case& c : cases) {
        const OpenedFile opened = OpenForHelper(c.request);
        EXPECT_FALSE(opened.fd.Valid()) << c.request.device;
        EXPECT_NE(opened.status.subject.find(c.reason), std::string::npos)
            << c.request.device << ": " << opened.status.subject;
    }
}

// A disk is opened read-only to be read. It is opened to be written only when the overwrite
// was confirmed, nothing of it is mounted, and no one else holds it exclusively.
TEST(DiskHelper, ReadsADiskReadOnlyAndWritesOnlyAConfirmedDiskNothingUses) {
    TempDir dir;
    const LoopDevice loop(MakeDiskFile(dir));
    if (!loop.Ready())
        GTEST_SKIP() << "no loop device can be made here (it needs root and the loop driver)";
    const std::string noMounts = dir.File("no-mounts");
    std::ofstream(noMounts) << "proc /proc proc rw 0 0\n";
    const std::string mounted = dir.File("mounted");
    std::ofstream(mounted) << loop.Path() << " /mnt/usb ext2 rw 0 0\n";

    const OpenedFile read = OpenForHelper(Request(DiskUse::kRead, loop.Path()), mounted);
    ASSERT_TRUE(read.fd.Valid()) << read.status.subject;
    EXPECT_EQ(AccessMode(read.fd), O_RDONLY);
    EXPECT_EQ(ByteOfSector(read.fd, 5), 6);

    const OpenedFile unconfirmed =
        OpenForHelper(Request(DiskUse::kOverwrite, loop.Path()), noMounts);
    EXPECT_FALSE(unconfirmed.fd.Valid());
    EXPECT_EQ(unconfirmed.status.subject,
              loop.Path() + " is overwritten only once its overwrite is confirmed");
    const OpenedFile inUse =
        OpenForHelper(Request(DiskUse::kOverwrite, loop.Path(), true), mounted);
    EXPECT_FALSE(inUse.fd.Valid());
    EXPECT_EQ(inUse.status.subject, loop.Path() + " is in use: " + loop.Path() + " on /mnt/usb");

    const OpenedFile written =
        OpenForHelper(Request(DiskUse::kOverwrite, loop.Path(), true), noMounts);
    ASSERT_TRUE(written.fd.Valid()) << written.status.subject;
    EXPECT_EQ(AccessMode(written.fd), O_RDWR);
    // Held exclusively now, as the kernel holds a disk it has mounted or assembled.
    const OpenedFile again =
        OpenForHelper(Request(DiskUse::kOverwrite, loop.Path(), true), noMounts);
    EXPECT_FALSE(again.fd.Valid());
    EXPECT_EQ(again.status.subject, loop.Path() + " is in use: " + kHeldExclusively)
        << again.status.subject;
}

std::string Numbers(dev_t device) {
    return std::to_string(major(device)) + ":" + std::to_string(minor(device));
}

dev_t DeviceOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_rdev : 0;
}

std::string KernelName(const std::string& devicePath) {
    return std::filesystem::path(devicePath).filename().string();
}

// A stand-in for /sys/dev/block: each device a folder under devices/ (a partition inside its
// disk's) with its dev file and holders folder, and a link to it named by its numbers.
class FakeSysBlock {
public:
    explicit FakeSysBlock(const TempDir& dir) : m_sys(dir.File("sys")) {
        std::filesystem::create_directories(Root());
    }
    std::string Root() const { return m_sys + "/dev/block"; }
    // Adds a device at `folder` (a partition when it lies inside another's); returns its folder.
    std::string Add(const std::string& folder, dev_t number) const {
        const std::string at = m_sys + "/devices/" + folder;
        std::filesystem::create_directories(at + "/holders");
        std::ofstream(at + "/dev") << Numbers(number) << "\n";
        if (folder.find('/') != std::string::npos)
            std::ofstream(at + "/partition") << "1\n";
        std::filesystem::create_directory_symlink(at, Root() + "/" + Numbers(number));
        return at;
    }
    void Hold(const std::string& folder, const std::string& holder) const {
        std::filesystem::create_directory(m_sys + "/devices/" + folder + "/holders/" + holder);
    }
    void AddLoop(const std::string& name, dev_t number, const std::string& backing) const {
        const std::string at = Add(name, number);
        std::filesystem::create_directory(at + "/loop");
        std::ofstream(at + "/loop/backing_file") << backing << "\n";
    }

private:
    std::string m_sys;
};

// Overwriting a disk another block device is built on (RAID, LVM, bcache, device-mapper: its
// holders), or that backs a loop device, destroys what is built on it; the kernel's exclusive
// claim does not cover a loop device's backing disk. A partition counts for its disk, and the
// disk for its partition, but a sibling partition does not.
TEST(DiskHelper, WillNotOverwriteADiskSomethingIsBuiltOn) {
    TempDir dir;
    const LoopDevice loop(MakeDiskFile(dir));
    if (!loop.Ready())
        GTEST_SKIP() << "no loop device can be made here (it needs root and the loop driver)";
    const dev_t disk = DeviceOf(loop.Path());
    const dev_t partition = makedev(259, 70);
    const std::string node = dir.File("sdz1");
    if (::mknod(node.c_str(), S_IFBLK | 0600, partition) != 0)
        GTEST_SKIP() << "cannot make device nodes here";
    const std::string noMounts = dir.File("no-mounts");
    std::ofstream(noMounts) << "proc /proc proc rw 0 0\n";
    // The disk is the loop device, as sdz with partition sdz1 (the node made above), or as
    // partition sdy2 of sdy beside sdy1 (the node).
    struct Case {
        std::string name;
        bool asPartition;
        std::string held; // the folder of the device held, if any
        std::string holder;
        std::string backing; // what loop99 is backed by, if anything
        std::string refusal; // empty: opened
    };
    const Case cases[] = {
        {"nothing uses it", false, "", "", "", ""},
        {"held", false, "sdz", "dm-0", "", "sdz is held by dm-0"},
        {"a partition held", false, "sdz/sdz1", "md127", "", "sdz1 is held by md127"},
        {"a partition backs a loop device", false, "", "", node,
         "sdz1 backs loop device /dev/loop99"},
        {"a partition named by a loop device that no longer finds it", false, "", "", "/dev/sdz1",
         "sdz1 backs loop device /dev/loop99"},
        {"the disk of the partition held", true, "sdy", "bcache0", "", "sdy is held by bcache0"},
        {"the disk of the partition backs a loop device", true, "", "", "/dev/sdy",
         "sdy backs loop device /dev/loop99"},
        {"only a sibling partition used", true, "sdy/sdy1", "md0", node, ""},
    };
    for (const Case& c : cases) {
        const TempDir sysDir;
        const FakeSysBlock sys(sysDir);
        if (c.asPartition) {
            sys.Add("sdy", makedev(259, 71));
            sys.Add("sdy/sdy1", partition);
            sys.Add("sdy/sdy2", disk);
        } else {
            sys.Add("sdz", disk);
            sys.Add("sdz/sdz1", partition);
        }
        if (!c.held.empty())
            sys.Hold(c.held, c.holder);
        if (!c.backing.empty())
            sys.AddLoop("loop99", makedev(7, 99), c.backing);
        const OpenedFile opened =
            OpenForHelper(Request(DiskUse::kOverwrite, loop.Path(), true), noMounts, sys.Root());
        if (c.refusal.empty()) {
            EXPECT_TRUE(opened.fd.Valid()) << c.name << ": " << opened.status.subject;
            continue;
        }
        EXPECT_FALSE(opened.fd.Valid()) << c.name;
        EXPECT_EQ(opened.status.subject, loop.Path() + " is in use: " + c.refusal) << c.name;
    }
}

// The same with the system's own tables: a loop device over the disk.
TEST(DiskHelper, WillNotOverwriteADiskThatBacksALoopDevice) {
    TempDir dir;
    const LoopDevice disk(MakeDiskFile(dir));
    if (!disk.Ready())
        GTEST_SKIP() << "no loop device can be made here (it needs root and the loop driver)";
    const LoopDevice over(disk.Path());
    ASSERT_TRUE(over.Ready());
    const OpenedFile refused = OpenForHelper(Request(DiskUse::kOverwrite, disk.Path(), true));
    EXPECT_FALSE(refused.fd.Valid());
    EXPECT_EQ(refused.status.subject, disk.Path() + " is in use: " + KernelName(disk.Path()) +
                                          " backs loop device " + over.Path());
    // Reading it is harmless; the loop device on top backs nothing and may be overwritten.
    EXPECT_TRUE(OpenForHelper(Request(DiskUse::kRead, disk.Path())).fd.Valid());
    const OpenedFile top = OpenForHelper(Request(DiskUse::kOverwrite, over.Path(), true));
    EXPECT_TRUE(top.fd.Valid()) << top.status.subject;
}

// And with a holder the kernel made: a device-mapper device over the disk.
TEST(DiskHelper, WillNotOverwriteADiskDeviceMapperIsBuiltOn) {
    TempDir dir;
    const LoopDevice disk(MakeDiskFile(dir));
    if (!disk.Ready())
        GTEST_SKIP() << "no loop device can be made here (it needs root and the loop driver)";
    const std::string name = "twl-held-" + std::to_string(::getpid());
    if (fixtures::RunShell("echo '0 64 linear " + disk.Path() + " 0' | dmsetup create " + name +
                           " >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "device-mapper is not available here: holders are tested on a "
                        "stand-in sysfs only";
    const OpenedFile refused = OpenForHelper(Request(DiskUse::kOverwrite, disk.Path(), true));
    fixtures::RunShell("dmsetup remove " + name + " >/dev/null 2>&1");
    EXPECT_FALSE(refused.fd.Valid());
    EXPECT_NE(refused.status.subject.find(KernelName(disk.Path()) + " is held by dm-"),
              std::string::npos)
        << refused.status.subject;
}

// Counts the opens inotify reports of the files it watches.
class OpenWatch {
public:
    OpenWatch() : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
    bool Watch(const std::string& path) {
        return ::inotify_add_watch(m_fd.Get(), path.c_str(), IN_OPEN) >= 0;
    }
    int Opens() {
        alignas(inotify_event) char events[4096];
        ssize_t got = 0;
        while ((got = ::read(m_fd.Get(), events, sizeof(events))) > 0) {
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                m_opens += (event->mask & IN_OPEN) != 0;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return m_opens;
    }

private:
    UniqueFd m_fd;
    int m_opens = 0;
};

// A name that points at the disk when it is looked at may point elsewhere when it is opened:
// a link flipped between a disk and a root-only file or a FIFO never gets the file or the
// FIFO opened by the helper, and what it hands back is the disk or nothing.
TEST(DiskHelper, ALinkFlippedWhileItIsOpenedNeverOpensAnythingButADisk) {
    TempDir dir;
    const LoopDevice loop(MakeDiskFile(dir));
    if (!loop.Ready())
        GTEST_SKIP() << "no loop device can be made here (it needs root and the loop driver)";
    const std::string secret = dir.File("secret");
    std::ofstream(secret) << "root only\n";
    ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
    const std::string fifo = dir.File("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    OpenWatch watch;
    ASSERT_TRUE(watch.Watch(secret) && watch.Watch(fifo));
    UniqueFd probe(::open(secret.c_str(), O_PATH | O_CLOEXEC));
    probe.Reset();
    if (watch.Opens() != 0)
        GTEST_SKIP() << "this kernel reports opens for the path only as opens: they cannot be "
                        "told apart here";
    const dev_t disk = DeviceOf(loop.Path());
    const std::string link = dir.File("disk");
    for (const std::string& other : {secret, fifo}) {
        std::atomic<bool> done = false;
        std::thread flipper([&] {
            const std::string next = dir.File("next");
            for (bool toDisk = true; !done; toDisk = !toDisk) {
                std::error_code ec;
                std::filesystem::remove(next, ec);
                std::filesystem::create_symlink(toDisk ? loop.Path() : other, next, ec);
                std::filesystem::rename(next, link, ec);
            }
        });
        int opened = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        for (int i = 0; std::chrono::steady_clock::now() < end; ++i) {
            const DiskUse use = i % 2 == 0 ? DiskUse::kRead : DiskUse::kOverwrite;
            const OpenedFile got = OpenForHelper(Request(use, link, true), dir.File("no-mounts"));
            struct stat st {};
            if (got.fd.Valid()) {
                ++opened;
                EXPECT_EQ(::fstat(got.fd.Get(), &st), 0);
                EXPECT_TRUE(S_ISBLK(st.st_mode) && st.st_rdev == disk) << other;
            }
        }
        done = true;
        flipper.join();
        EXPECT_GT(opened, 0) << other; // the disk was reached at all
        EXPECT_EQ(watch.Opens(), 0) << other << " was opened";
    }
}

// The descriptor goes back over a Unix socket only: over a network socket the reply would
// reach no one, and the asking program would not know.
TEST(DiskHelper, AnswersOnlyOnAUnixStreamSocket) {
    TempDir dir;
    int pair[2] = {-1, -1};
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    const UniqueFd unixStream(pair[0]);
    const UniqueFd peer(pair[1]);
    const UniqueFd tcp(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const UniqueFd unixDatagram(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    const UniqueFd file(::open(MakeDiskFile(dir).c_str(), O_RDONLY | O_CLOEXEC));
    struct Case {
        const char* name;
        int fd;
        bool taken;
    };
    const Case cases[] = {
        {"a Unix stream socket", unixStream.Get(), true},
        {"a TCP socket", tcp.Get(), false},
        {"a Unix datagram socket", unixDatagram.Get(), false},
        {"a file", file.Get(), false},
        {"nothing", -1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsUnixStreamSocket(c.fd), c.taken) << c.name;
}

// The real helper, run as the desktop program runs it (here without pkexec: the tests are
// root already), hands over the disk through the socket.
TEST(HelperOpen, TakesTheDiskTheHelperOpened) {
    TempDir dir;
    const std::string file = MakeDiskFile(dir);
    const std::vector<std::string> helper = {TWL_DISK_HELPER_PATH};
    const HelperOpened refused = OpenThroughHelper(helper, DiskUse::kRead, file);
    EXPECT_FALSE(refused.fd.Valid());
    EXPECT_EQ(refused.failure, HelperFailure::kRefused);
    EXPECT_EQ(refused.reason, file + " is a regular file, not a disk");

    const LoopDevice loop(file);
    if (!loop.Ready())
        GTEST_SKIP() << "no loop device can be made here (it needs root and the loop driver)";
    const HelperOpened read = OpenThroughHelper(helper, DiskUse::kRead, loop.Path());
    ASSERT_TRUE(read.fd.Valid()) << read.reason;
    EXPECT_EQ(AccessMode(read.fd), O_RDONLY);
    EXPECT_EQ(ByteOfSector(read.fd, 63), 64);
    const HelperOpened written = OpenThroughHelper(helper, DiskUse::kOverwrite, loop.Path());
    ASSERT_TRUE(written.fd.Valid()) << written.reason;
    EXPECT_EQ(AccessMode(written.fd), O_RDWR);
}

// What comes back is checked, whoever sent it: pkexec's own endings, a helper that cannot be
// started or says nothing, and descriptors that are not what was asked for.
TEST(HelperOpen, TellsEveryWayTheHelperCanFailAndTakesNothingElse) {
    TempDir dir;
    const LoopDevice loop(MakeDiskFile(dir));
    // Sends `path` opened with `flags` as a helper's "ok".
    const auto sender = [](const std::string& path, const std::string& flags) {
        return std::vector<std::string>{"python3", "-c",
                                        "import os, socket, sys\n"
                                        "s = socket.socket(fileno=0)\n"
                                        "socket.send_fds(s, [b'ok'], [os.open('" +
                                            path + "', " + flags + ")])\n"};
    };
    struct Case {
        std::vector<std::string> command;
        HelperFailure failure;
        std::string reason;
    };
    std::vector<Case> cases = {
        {{"sh", "-c", "exit 126"}, HelperFailure::kDeclined, "the authentication was dismissed"},
        {{"sh", "-c", "exit 127"}, HelperFailure::kNotAuthorised, "administrator rights"},
        {{"sh", "-c", "exit 0"}, HelperFailure::kBadReply, "the helper ended without an answer"},
        {{"sh", "-c", "printf 'refused: busy' >&0; exit 1"}, HelperFailure::kRefused, "busy"},
        {{dir.File("no-such-helper")}, HelperFailure::kCannotRun, "cannot run "},
        {{}, HelperFailure::kCannotRun, "no helper to run"},
    };
    const std::string device = loop.Ready() ? loop.Path() : "/dev/null";
    cases.push_back({sender("/etc/hostname", "os.O_RDONLY"), HelperFailure::kBadReply,
                     "the helper sent something that is not a disk"});
    if (loop.Ready())
        cases.push_back({sender(loop.Path(), "os.O_RDWR"), HelperFailure::kBadReply,
                         "the helper sent " + loop.Path() + " open for writing"});
    for (const Case& c : cases) {
        const HelperOpened opened = OpenThroughHelper(c.command, DiskUse::kRead, device);
        const std::string named = ::testing::PrintToString(c.command);
        EXPECT_FALSE(opened.fd.Valid()) << named;
        EXPECT_EQ(opened.failure, c.failure) << named;
        EXPECT_NE(opened.reason.find(c.reason), std::string::npos)
            << named << ": " << opened.reason;
    }
}

TEST(DiskHelperProgram, WantsItsStandardInputToBeTheAskingProgramsSocket) {
    const std::string run = std::string(TWL_DISK_HELPER_PATH) + " read /dev/null 2>/dev/null";
    EXPECT_EQ(fixtures::RunShell(run + " </dev/null"), 2);
    EXPECT_EQ(fixtures::RunShell(std::string(TWL_DISK_HELPER_PATH) + " read 2>/dev/null"), 2);
    // Over TCP it would answer "ok" to no one: refused before any disk is opened.
    EXPECT_EQ(fixtures::RunShell("python3 -c \"import socket, subprocess, sys\n"
                                 "s = socket.create_server(('127.0.0.1', 0))\n"
                                 "c = socket.create_connection(s.getsockname())\n"
                                 "sys.exit(subprocess.run(sys.argv[1:], stdin=c).returncode)\" " +
                                 run),
              2);
}

} // namespace
} // namespace twl

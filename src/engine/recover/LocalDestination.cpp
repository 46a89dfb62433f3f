/*
 * Saves recovered items into a local folder tree. Every name is made relative to an open folder
 * descriptor with the *at calls, and no links are followed below the root. m_folders records each
 * folder's parent, name, descriptor and last use. At most kMaxOpenFolders descriptors are held:
 * the others are closed, and a closed folder is reopened from its nearest open ancestor when
 * needed. Files are written through LocalFile, and a file held whole in memory goes to WriteBehind
 * instead. Flush settles those files later and then sets the folder times it deferred.
 */
#include "recover/LocalDestination.h"

#include "platform/FullIo.h"
#include "platform/NewFileMode.h"
#include "recover/WriteBehind.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace twl {
namespace {

// O_NOFOLLOW keeps a link found where a folder was expected from leading outside the tree.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

class LocalFile final : public SaveFile {
public:
    LocalFile(LocalDestination& destination, int parent, std::string name, int fd)
        : m_destination(destination), m_parent(parent), m_name(std::move(name)), m_fd(fd) {}
    ~LocalFile() override { Close(); }
    int WriteAt(ByteOffset offset, ConstBytes bytes) override {
        // m_end is the highest byte written so far. WriteHeld uses it to tell whether the file has
        // been touched, and Finish passes it on.
        m_end = std::max<ByteCount>(m_end, offset + bytes.size());
        return WriteAllAt(m_fd, offset, bytes).error;
    }
    int Finish(ByteCount size, const ItemTimes& times) override {
        // After Finish the object no longer uses the descriptor: m_fd is -1, so Close does
        // nothing.
        const int error = WriteAndClose(m_fd, {}, m_end, size, times);
        m_fd = -1;
        return error;
    }
    void WriteHeld(HeldBytes held, ByteCount size, const ItemTimes& times,
                   const Done& done) override {
        // Earlier writes are already in the file, so the base class's way is taken, not a
        // write-behind job.
        if (m_end != 0) { // written to already: not a whole file in memory
            SaveFile::WriteHeld(std::move(held), size, times, done);
            return;
        }
        // The job takes the descriptor. `done` is called from Flush once the job has run.
        m_destination.WriteLater({m_fd, std::move(held), size, times, 0}, m_parent, m_name, done);
        m_fd = -1;
    }
    void Abandon() override {
        Close();
        // The file is removed by name relative to its folder, which FolderFd reopens if needed.
        m_destination.RemoveFile(m_parent, m_name);
    }

private:
    int Close() {
        // errno is read only when close fails, and m_fd is reset either way, so a second Close
        // does nothing.
        const int error = m_fd >= 0 && ::close(m_fd) != 0 ? errno : 0;
        m_fd = -1;
        return error;
    }

    LocalDestination& m_destination;
    int m_parent;
    std::string m_name;
    int m_fd;
    ByteCount m_end = 0; // one past the last byte written
};

} // namespace

std::unique_ptr<LocalDestination> LocalDestination::Open(const std::string& folder,
                                                         Status& status) {
    // EEXIST is also returned when something other than a folder has the name. The open below then
    // fails with ENOTDIR.
    if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
        status = Status::Failure(ErrorCode::kCannotCreate, folder, errno);
        return nullptr;
    }
    // The root is opened without O_NOFOLLOW, so a link to a folder is accepted here.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        status = Status::Failure(ErrorCode::kCannotOpen, folder, errno);
        return nullptr;
    }
    return std::unique_ptr<LocalDestination>(new LocalDestination(fd));
}

LocalDestination::LocalDestination(int root) {
    // The root, at index 0, has no parent and stays open: it never enters m_open, and LetGo skips
    // it.
    m_folders.push_back({-1, {}, root, 0});
}

LocalDestination::~LocalDestination() {
    for (const Folder& folder : m_folders) {
        if (folder.fd >= 0)
            ::close(folder.fd);
    }
}

int LocalDestination::FolderFd(int handle) {
    Folder& wanted = m_folders[static_cast<std::size_t>(handle)];
    // m_clock only counts up, so a larger `used` means a more recent use.
    wanted.used = ++m_clock;
    if (wanted.fd >= 0)
        return wanted.fd;
    // The folders from the nearest one held open down to the one wanted, opened in turn.
    std::vector<int> chain{handle};
    // The walk ends at the nearest open ancestor, and at the latest at the root, which is always
    // open. For a chain [5, 3, 1] with 1 open, 3 is opened from 1 and then 5 from 3.
    while (m_folders[static_cast<std::size_t>(chain.back())].fd < 0)
        chain.push_back(m_folders[static_cast<std::size_t>(chain.back())].parent);
    for (std::size_t i = chain.size() - 1; i > 0; --i) {
        const int parentFd = m_folders[static_cast<std::size_t>(chain[i])].fd;
        const Folder& child = m_folders[static_cast<std::size_t>(chain[i - 1])];
        const int fd = ::openat(parentFd, child.name.c_str(), kFolderFlags);
        // The caller reads errno from this failed openat. Folders opened earlier in the chain stay
        // held.
        if (fd < 0)
            return -1;
        // Hold spares this folder's parent, the descriptor just used.
        Hold(chain[i - 1], fd);
    }
    return wanted.fd;
}

// Keeps `fd` for the folder, letting go of the one used longest ago when too many are held;
// never the folder's parent, which the caller may still be using.
void LocalDestination::Hold(int handle, int fd) {
    Folder& folder = m_folders[static_cast<std::size_t>(handle)];
    folder.fd = fd;
    folder.used = ++m_clock;
    // The limit counts the root, which is open but not in m_open.
    if (m_open.size() + 1 >= kMaxOpenFolders) {
        const auto oldest = std::min_element(m_open.begin(), m_open.end(), [&](int a, int b) {
            const bool aParent = a == folder.parent;
            const bool bParent = b == folder.parent;
            if (aParent != bParent)
                return bParent; // the parent sorts last
            return m_folders[static_cast<std::size_t>(a)].used <
                   m_folders[static_cast<std::size_t>(b)].used;
        });
        LetGo(*oldest);
    }
    m_open.push_back(handle);
}

void LocalDestination::LetGo(int handle) {
    Folder& folder = m_folders[static_cast<std::size_t>(handle)];
    // The root is never closed, and a folder already closed is left as it is.
    if (handle == 0 || folder.fd < 0)
        return;
    ::close(folder.fd);
    folder.fd = -1;
    m_open.erase(std::find(m_open.begin(), m_open.end(), handle));
}

MadeItem LocalDestination::MakeFolder(int parent, const std::string& name) {
    MadeItem made;
    const int parentFd = FolderFd(parent);
    if (parentFd < 0) {
        made.error = errno;
        return made;
    }
    int fd = -1;
    const UniqueNames::Outcome outcome = m_names.Find(parent, name, [&](const std::string& tried) {
        // A taken name fails with EEXIST. The new folder is then opened without following links.
        if (::mkdirat(parentFd, tried.c_str(), 0755) != 0)
            return errno;
        fd = ::openat(parentFd, tried.c_str(), kFolderFlags);
        return fd < 0 ? errno : 0;
    });
    made.name = outcome.name;
    made.error = outcome.error;
    if (made.error != 0)
        return made;
    // The entry starts closed, and Hold then gives it the descriptor opened above.
    m_folders.push_back({parent, made.name, -1, 0});
    made.handle = static_cast<int>(m_folders.size() - 1);
    Hold(made.handle, fd);
    return made;
}

void LocalDestination::FinishFolder(int folder, const ItemTimes& times) {
    // While write-behind files are pending, Flush may remove a failed one, which would change the
    // folder's time. The times wait until then.
    if (m_waiting.empty())
        GiveFolderTimes(folder, times);
    else // a file of it taken back would change its time
        m_finishing.emplace_back(folder, times);
}

void LocalDestination::GiveFolderTimes(int folder, const ItemTimes& times) {
    const int fd = FolderFd(folder);
    if (fd >= 0)
        ::futimens(fd, TimeStamps(times).data());
    // After its times are set, the folder's descriptor and held names are released. Its entry
    // stays so handles keep their indices.
    LetGo(folder);
    m_names.Forget(folder);
    if (folder != 0)
        std::string().swap(m_folders[static_cast<std::size_t>(folder)].name);
}

MadeItem LocalDestination::MakeSymlink(int parent, const std::string& name,
                                       const std::string& target, const ItemTimes& times) {
    MadeItem made;
    const int parentFd = FolderFd(parent);
    if (parentFd < 0) {
        made.error = errno;
        return made;
    }
    const UniqueNames::Outcome outcome = m_names.Find(parent, name, [&](const std::string& tried) {
        return ::symlinkat(target.c_str(), parentFd, tried.c_str()) == 0 ? 0 : errno;
    });
    made.name = outcome.name;
    made.error = outcome.error;
    if (made.error == 0)
        ::utimensat(parentFd, made.name.c_str(), TimeStamps(times).data(), AT_SYMLINK_NOFOLLOW);
    return made;
}

std::unique_ptr<SaveFile> LocalDestination::MakeFile(int parent, const std::string& name,
                                                     MadeItem& made) {
    made = {};
    const int parentFd = FolderFd(parent);
    if (parentFd < 0) {
        made.error = errno;
        return nullptr;
    }
    const UniqueNames::Outcome outcome = m_names.Find(parent, name, [&](const std::string& tried) {
        // O_EXCL never replaces an existing file. The kernel also takes the umask off
        // kNewFileMode. made.handle holds the descriptor until LocalFile is made.
        made.handle = ::openat(parentFd, tried.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kNewFileMode);
        return made.handle < 0 ? errno : 0;
    });
    made.name = outcome.name;
    made.error = outcome.error;
    if (made.error != 0)
        return nullptr;
    return std::make_unique<LocalFile>(*this, parent, made.name, made.handle);
}

int LocalDestination::RemoveFile(int parent, const std::string& name) {
    const int parentFd = FolderFd(parent);
    if (parentFd < 0)
        return errno;
    return ::unlinkat(parentFd, name.c_str(), 0) == 0 ? 0 : errno;
}

void LocalDestination::WriteLater(WriteJob job, int parent, std::string name, SaveFile::Done done) {
    // WriteBehind is made only when the first held file arrives.
    if (!m_behind)
        m_behind = std::make_unique<WriteBehind>();
    m_behind->Submit(std::move(job));
    m_waiting.push_back({parent, std::move(name), std::move(done)});
    // A failed job leads to an early Flush so the failure is reported and the file removed.
    if (m_waiting.size() >= kMaxWaiting || m_behind->Failed())
        Flush();
}

void LocalDestination::Flush() {
    if (m_waiting.empty())
        return;
    // Jobs are paired with m_waiting by position, in the order they were submitted.
    const std::vector<WriteJob> jobs = m_behind->Drain();
    std::vector<Waiting> waiting = std::exchange(m_waiting, {});
    for (std::size_t i = 0; i < waiting.size(); ++i) {
        // A file with no drained job counts as failed with EIO.
        const int error = i < jobs.size() ? jobs[i].error : EIO;
        if (error != 0)
            RemoveFile(waiting[i].parent, waiting[i].name);
        waiting[i].done(error, {});
    }
    // Folder times are set only once every file in them has been written or removed.
    for (const auto& [folder, times] : std::exchange(m_finishing, {}))
        GiveFolderTimes(folder, times);
}

// The mode is 0777 with the umask taken off, applied by name relative to the root folder. A flag
// of 0 follows links.
void LocalDestination::MakeExecutable(const std::string& name) {
    ::fchmodat(m_folders[0].fd, name.c_str(), kNewScriptMode & ~CreationMask(), 0);
}

} // namespace twl

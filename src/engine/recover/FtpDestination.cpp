/*
 * Saves recovered items onto an FTP server through a libcurl loaded at run time, with one easy
 * handle for the whole save. A folder is an index into m_folders, whose entry is the escaped path
 * from the login folder, and Url adds the host, the port and the escaped name to it. Before each
 * request the handle is reset and SetLogin sets the login again. Probe looks names up or makes
 * folders, and UniqueNames uses it to find free names. Files are gathered in a temporary file and
 * sent by Upload when they are finished. A failed upload is retried, and what it left is then
 * deleted when the server allows.
 */
#include "recover/FtpDestination.h"

#include "core/TimeText.h"
#include "recover/CurlLibrary.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>
#include <unistd.h>

namespace twl {

// One libcurl handle, kept for the whole save so that the control connection is reused.
struct FtpDestination::Session {
    const CurlLibrary* api = nullptr;
    CURL* curl = nullptr;
    // libcurl writes its message here because SetLogin points CURLOPT_ERRORBUFFER at it. It is
    // emptied before each transfer so an old message is not reported.
    char error[CURL_ERROR_SIZE] = {};
    // Remove reads this to tell "no such file" from other failures.
    CURLcode lastProbe = CURLE_OK; // what the last look-up ended with
};

namespace {

// Returning the full size tells libcurl everything was taken. A smaller count would end the
// transfer as an error.
std::size_t Discard(char*, std::size_t size, std::size_t count, void*) {
    return size * count;
}

// A name goes into an FTP command line only when it cannot end the line early: a volume's
// name holding a line break would otherwise send a command of its own.
bool FitsInCommand(const std::string& name) {
    // The length 3 keeps the NUL in the set; a plain "\r\n\0" literal would stop before it.
    return name.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

// A file to save, gathered in a temporary file (it may be written out of order, with holes)
// and uploaded whole when finished.
class FtpFile final : public SaveFile {
public:
    // tmpfile may fail and give null; MakeFile checks Valid before it uses the file.
    FtpFile(FtpDestination& destination, int parent, std::string name)
        : m_destination(destination), m_parent(parent), m_name(std::move(name)),
          m_file(std::tmpfile()) {}
    ~FtpFile() override {
        if (m_file != nullptr)
            std::fclose(m_file);
    }
    bool Valid() const { return m_file != nullptr; }
    int WriteAt(ByteOffset offset, ConstBytes bytes) override {
        const ssize_t wrote =
            ::pwrite(fileno(m_file), bytes.data(), bytes.size(), static_cast<off_t>(offset));
        // A short write that reports no error comes back as ENOSPC. A failed write comes back as
        // its errno.
        return wrote == static_cast<ssize_t>(bytes.size()) ? 0 : (wrote < 0 ? errno : ENOSPC);
    }
    int Finish(ByteCount size, const ItemTimes& times) override {
        // Setting the final size also covers a file whose last bytes were never written: the gap
        // reads as zeros.
        if (::ftruncate(fileno(m_file), static_cast<off_t>(size)) != 0)
            return errno;
        std::rewind(m_file);
        // The message is kept for LastError. ECOMM stands for any failed upload.
        m_error = m_destination.Upload(m_parent, m_name, m_file, times.mtime);
        return m_error.empty() ? 0 : ECOMM;
    }
    // Nothing reached the server before Finish, and a failed upload leaves what the server
    // kept of it: the local copy goes.
    void Abandon() override {
        if (m_file != nullptr)
            std::fclose(m_file);
        m_file = nullptr;
    }
    std::string LastError() const override { return m_error; }

private:
    FtpDestination& m_destination;
    int m_parent;
    std::string m_name;
    std::FILE* m_file;
    std::string m_error;
};

} // namespace

bool ParseFtpUrl(const std::string& url, FtpSettings& settings) {
    constexpr std::string_view kScheme = "ftp://";
    if (url.rfind(kScheme, 0) != 0)
        return false;
    std::string rest = url.substr(kScheme.size());
    const std::size_t slash = rest.find('/');
    std::string authority = rest.substr(0, slash);
    settings.folder = slash == std::string::npos ? "" : rest.substr(slash + 1);
    if (const std::size_t at = authority.rfind('@'); at != std::string::npos) {
        settings.user = authority.substr(0, at);
        authority = authority.substr(at + 1);
    }
    // The port check runs after the user is split off, so a colon in the user name is not read as
    // the port.
    if (const std::size_t colon = authority.rfind(':'); colon != std::string::npos) {
        const std::string port = authority.substr(colon + 1);
        // The length limit comes before stoul, so a long string of digits is rejected before it
        // can overflow. A port of 0 or above 65535 is rejected as well.
        if (port.empty() || port.find_first_not_of("0123456789") != std::string::npos ||
            port.size() > 5 || std::stoul(port) == 0 || std::stoul(port) > 65535)
            return false;
        settings.port = static_cast<unsigned>(std::stoul(port));
        authority = authority.substr(0, colon);
    }
    settings.host = authority;
    while (!settings.folder.empty() && settings.folder.back() == '/')
        settings.folder.pop_back();
    return !settings.host.empty();
}

FtpDestination::FtpDestination(FtpSettings settings, const CurlLibrary& api)
    : m_settings(std::move(settings)), m_session(std::make_unique<Session>()) {
    m_session->api = &api;
    // easy_init may give null. The destructor checks for that before cleanup.
    m_session->curl = api.easy_init();
}

FtpDestination::~FtpDestination() {
    if (m_session->curl != nullptr)
        m_session->api->easy_cleanup(m_session->curl);
}

std::string FtpDestination::Escape(const std::string& text) const {
    const CurlLibrary& api = *m_session->api;
    // The text is percent-encoded, and the buffer libcurl allocates is released with libcurl's own
    // free.
    char* escaped = api.easy_escape(m_session->curl, text.data(), static_cast<int>(text.size()));
    std::string result = escaped != nullptr ? escaped : "";
    api.free(escaped);
    return result;
}

std::string FtpDestination::Url(int folder, const std::string& name) const {
    return "ftp://" + m_settings.host + ":" + std::to_string(m_settings.port) + "/" +
           m_folders[static_cast<std::size_t>(folder)] + Escape(name);
}

// Reaches `url` without transferring anything: a file is looked up, a folder (ending in
// "/") entered, and with `create` made where it is missing. Returns "" or the error.
std::string FtpDestination::Probe(const std::string& url, bool create) {
    CURL* curl = m_session->curl;
    // Reset clears the options of the last request, upload or post-quote, while the handle keeps
    // its connection.
    m_session->api->easy_reset(curl);
    SetLogin();
    m_session->api->easy_setopt(curl, CURLOPT_URL, url.c_str());
    // With no body nothing is transferred. A URL ending in "/" only enters that folder, and any
    // other URL only looks the file up.
    m_session->api->easy_setopt(curl, CURLOPT_NOBODY, 1L);
    m_session->api->easy_setopt(curl, CURLOPT_FTP_CREATE_MISSING_DIRS,
                                create ? static_cast<long>(CURLFTP_CREATE_DIR) : 0L);
    m_session->error[0] = '\0';
    const CURLcode result = m_session->api->easy_perform(curl);
    m_session->lastProbe = result;
    if (result == CURLE_OK)
        return {};
    // libcurl's detailed message is preferred, and its generic text for the code is used when
    // there is none.
    return m_session->error[0] != '\0' ? m_session->error : m_session->api->easy_strerror(result);
}

void FtpDestination::SetLogin() {
    CURL* curl = m_session->curl;
    // Without a user, the login is anonymous with a fixed address as the password.
    m_user = m_settings.user.empty() ? "anonymous" : m_settings.user;
    m_password = m_settings.user.empty() ? "twl@" : m_settings.password;
    m_session->api->easy_setopt(curl, CURLOPT_USERNAME, m_user.c_str());
    m_session->api->easy_setopt(curl, CURLOPT_PASSWORD, m_password.c_str());
    // The buffer lives in the Session, which lasts as long as the handle.
    m_session->api->easy_setopt(curl, CURLOPT_ERRORBUFFER, m_session->error);
    m_session->api->easy_setopt(curl, CURLOPT_CONNECTTIMEOUT,
                                static_cast<long>(m_settings.connectTimeoutSeconds));
    // What the server sends back (sizes, headers of a look-up) is not ours to print.
    m_session->api->easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Discard);
    m_session->api->easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Discard);
}

std::unique_ptr<FtpDestination> FtpDestination::Open(const FtpSettings& settings, Status& status,
                                                     std::string& detail) {
    std::string why;
    const CurlLibrary* api = LoadCurlLibrary(why);
    if (api == nullptr) {
        status = Status::Failure(ErrorCode::kCannotOpen, "ftp://" + settings.host, ELIBACC);
        detail = "FTP needs libcurl, which cannot be loaded: " + why;
        return nullptr;
    }
    // The constructor is private, so make_unique cannot reach it.
    std::unique_ptr<FtpDestination> destination(new FtpDestination(settings, *api));
    std::string path;
    std::size_t start = 0;
    // The folder is split at '/', and each segment is escaped on its own so the slashes stay
    // separators. Empty segments are skipped, so "a//b c" becomes "a/b%20c/".
    while (start < settings.folder.size()) {
        const std::size_t end = std::min(settings.folder.find('/', start), settings.folder.size());
        if (end > start)
            path += destination->Escape(settings.folder.substr(start, end - start)) + "/";
        start = end + 1;
    }
    // Entry 0 is the folder Root returns.
    destination->m_folders.push_back(path);
    // This first request also tests the connection and login, and makes the folder when it is
    // missing.
    detail = destination->Probe(destination->Url(0, ""), true);
    if (!detail.empty()) {
        status = Status::Failure(ErrorCode::kCannotOpen, "ftp://" + settings.host, ECOMM);
        return nullptr;
    }
    return destination;
}

// A file is looked up and a folder is entered, so a name taken by either counts as taken. Against
// a server that does not answer, each of the two probes waits out the connect timeout.
bool FtpDestination::Exists(int parent, const std::string& name) {
    // Taken when it is there as a file or as a folder.
    return Probe(Url(parent, name), false).empty() || Probe(Url(parent, name) + "/", false).empty();
}

MadeItem FtpDestination::MakeFolder(int parent, const std::string& name) {
    MadeItem made;
    // A taken name reports EEXIST. Any other nonzero result, such as a failed MKD, is returned
    // through the outcome's error.
    const UniqueNames::Outcome outcome = m_names.Find(parent, name, [&](const std::string& tried) {
        if (Exists(parent, tried))
            return EEXIST;
        // The probe ends in "/" with creation on, which makes the folder.
        made.detail = Probe(Url(parent, tried) + "/", true);
        return made.detail.empty() ? 0 : ECOMM;
    });
    made.name = outcome.name;
    made.error = outcome.error;
    if (made.error != 0)
        return made;
    // Entries are never removed, so the index returned as the handle stays valid for the whole
    // save.
    m_folders.push_back(m_folders[static_cast<std::size_t>(parent)] + Escape(made.name) + "/");
    made.handle = static_cast<int>(m_folders.size() - 1);
    return made;
}

void FtpDestination::FinishFolder(int folder, const ItemTimes&) {
    // The times are dropped: only the names held for the folder are let go.
    m_names.Forget(folder);
}

MadeItem FtpDestination::MakeSymlink(int, const std::string& name, const std::string&,
                                     const ItemTimes&) {
    MadeItem made;
    made.name = name;
    made.error = EOPNOTSUPP;
    made.detail = "an FTP server cannot hold a symbolic link";
    return made;
}

std::unique_ptr<SaveFile> FtpDestination::MakeFile(int parent, const std::string& name,
                                                   MadeItem& made) {
    // The caller's `made` is cleared, so no field of an earlier item is left in it.
    made = {};
    std::unique_ptr<FtpFile> file;
    const UniqueNames::Outcome outcome = m_names.Find(parent, name, [&](const std::string& tried) {
        if (Exists(parent, tried))
            return EEXIST;
        // The file is created here, in the attempt that finds the name free. If its temporary file
        // could not be made, the errno of tmpfile is returned.
        file = std::make_unique<FtpFile>(*this, parent, tried);
        return file->Valid() ? 0 : errno;
    });
    made.name = outcome.name;
    made.error = outcome.error;
    if (made.error != 0)
        return nullptr;
    return file;
}

std::string FtpDestination::Upload(int parent, const std::string& name, std::FILE* file,
                                   std::uint32_t mtime) {
    std::string error;
    CURLcode result = CURLE_OK;
    // With retries = 3 there are four attempts at most, with retryDelaySeconds between them.
    for (unsigned attempt = 0; attempt <= m_settings.retries; ++attempt) {
        if (attempt != 0)
            std::this_thread::sleep_for(std::chrono::seconds(m_settings.retryDelaySeconds));
        // Each attempt sends the file again from its first byte.
        std::rewind(file);
        CURL* curl = m_session->curl;
        m_session->api->easy_reset(curl);
        SetLogin();
        m_session->api->easy_setopt(curl, CURLOPT_URL, Url(parent, name).c_str());
        m_session->api->easy_setopt(curl, CURLOPT_UPLOAD, 1L);
        // No read function is set, so libcurl reads the FILE* with its default fread.
        m_session->api->easy_setopt(curl, CURLOPT_READDATA, file);
        curl_slist* after = nullptr;
        // Servers without MFMT keep the upload's time ('*': no error).
        if (mtime != 0 && FitsInCommand(name))
            after = m_session->api->slist_append(
                nullptr, ("*MFMT " + UtcText(mtime, "%Y%m%d%H%M%S") + " " + name).c_str());
        // A null list sends no command after the upload.
        m_session->api->easy_setopt(curl, CURLOPT_POSTQUOTE, after);
        m_session->error[0] = '\0';
        result = m_session->api->easy_perform(curl);
        // The list is freed only after easy_perform, while libcurl no longer reads it.
        m_session->api->slist_free_all(after);
        if (result == CURLE_OK)
            return {};
        error =
            m_session->error[0] != '\0' ? m_session->error : m_session->api->easy_strerror(result);
    }
    // A server that cannot be reached is not asked again (each look-up would wait out the
    // connection's timeout): what an earlier attempt left there stays.
    const bool unreachable =
        result == CURLE_COULDNT_CONNECT || result == CURLE_COULDNT_RESOLVE_HOST;
    // Remove is skipped when the server could not be reached. When it is tried and cannot show the
    // file gone, the error says the part stays.
    if (unreachable || !Remove(parent, name))
        error += "; what reached the server stays there, incomplete";
    return error;
}

bool FtpDestination::CommandOn(int parent, const std::string& name, const std::string& command) {
    CURL* curl = m_session->curl;
    m_session->api->easy_reset(curl);
    SetLogin();
    m_session->api->easy_setopt(curl, CURLOPT_URL, Url(parent, name).c_str());
    // The command runs after the look-up of `name`, with no transfer.
    m_session->api->easy_setopt(curl, CURLOPT_NOBODY, 1L);
    curl_slist* after = m_session->api->slist_append(nullptr, command.c_str());
    m_session->api->easy_setopt(curl, CURLOPT_POSTQUOTE, after);
    const CURLcode result = m_session->api->easy_perform(curl);
    m_session->api->slist_free_all(after);
    return result == CURLE_OK;
}

// Deletes what a failed upload left as `name`; true when the server says nothing of it is
// left (a server that cannot be reached tells nothing).
bool FtpDestination::Remove(int parent, const std::string& name) {
    // DELE is sent only when the file is found and its name cannot break the command line.
    if (Probe(Url(parent, name), false).empty() && FitsInCommand(name))
        CommandOn(parent, name, "DELE " + name);
    Probe(Url(parent, name), false);
    // Only a second look-up ending in "file not found" counts as removed. An unreachable server or
    // a refused DELE gives false.
    return m_session->lastProbe == CURLE_REMOTE_FILE_NOT_FOUND;
}

} // namespace twl

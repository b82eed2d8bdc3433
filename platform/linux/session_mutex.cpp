// Named mutexes as guards of one per user session (or, in the "Global\"
// namespace, of all the user's sessions). The name is held by
// binding an abstract unix socket, which the kernel frees when the last
// descriptor closes, even when the holder crashes. A second process gets a
// handle that reports ERROR_ALREADY_EXISTS, as on Windows, but cannot wait
// on the other process's mutex: such waits fail with ERROR_NOT_SUPPORTED.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/linux/errors.h"
#include "platform/linux/wait_util.h"
#include "platform/threads.h"

namespace brellow {
namespace {

constexpr DWORD kErrorNotOwner = 288;

// Held by this process; owned, Win32 style, by at most one of its threads.
struct SessionGuard {
    int socket = -1;
    std::mutex lock;
    std::condition_variable released;
    std::thread::id owner;
    unsigned count = 0;
    ~SessionGuard() {
        if (socket >= 0) close(socket);
    }
};

std::string HexHash(const std::string& text) {
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a: stable across builds
    for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
    char digits[17];
    std::snprintf(digits, sizeof(digits), "%016llx", static_cast<unsigned long long>(hash));
    return digits;
}

// Abstract socket names are shared by the whole network namespace, so the
// user and the login session are part of the name. A name in the "Global\"
// namespace, as on Windows, is one for all the user's sessions.
std::string SocketName(std::string name) {
    const char* session = std::getenv("XDG_SESSION_ID");
    std::string prefix = "brellow-mutex/" + std::to_string(getuid()) + "/" +
                         (session != nullptr ? session : "") + "/";
    const std::string global = "Global\\";
    if (name.rfind(global, 0) == 0) {
        name.erase(0, global.size());
        prefix = "brellow-mutex-global/" + std::to_string(getuid()) + "/";
    }
    const std::size_t room = sizeof(sockaddr_un::sun_path) - 1;  // after the leading NUL
    if (prefix.size() + name.size() > room) return prefix + HexHash(name);
    return prefix + name;
}

// The bound socket, or -1 with errno set (EADDRINUSE: someone holds it).
int BindName(const std::string& socketName) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, socketName.data(), socketName.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + socketName.size());
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) return fd;
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
}

class MutexObject final : public KernelObject {
public:
    explicit MutexObject(std::shared_ptr<SessionGuard> guard) : guard_(std::move(guard)) {}
    bool Waitable() const override { return true; }
    DWORD Wait(DWORD milliseconds) override {
        if (!guard_) {
            SetLastError(ERROR_NOT_SUPPORTED);
            return WAIT_FAILED;
        }
        const auto self = std::this_thread::get_id();
        std::unique_lock<std::mutex> hold(guard_->lock);
        auto free = [&] { return guard_->count == 0 || guard_->owner == self; };
        if (!native::WaitFor(guard_->released, hold, milliseconds, free)) return WAIT_TIMEOUT;
        guard_->owner = self;
        ++guard_->count;
        return WAIT_OBJECT_0;
    }
    bool Release() {
        if (!guard_) return native::Fail(kErrorNotOwner);
        std::unique_lock<std::mutex> hold(guard_->lock);
        if (guard_->count == 0 || guard_->owner != std::this_thread::get_id()) {
            return native::Fail(kErrorNotOwner);
        }
        if (--guard_->count == 0) {
            guard_->owner = {};
            hold.unlock();
            guard_->released.notify_all();
        }
        return true;
    }

private:
    std::shared_ptr<SessionGuard> guard_;  // null: another process holds the name
};

std::mutex g_namesLock;
std::map<std::string, std::weak_ptr<SessionGuard>> g_names;

std::shared_ptr<SessionGuard> NewGuard(int socket, BOOL initialOwner) {
    auto guard = std::make_shared<SessionGuard>();
    guard->socket = socket;
    if (initialOwner) {
        guard->owner = std::this_thread::get_id();
        guard->count = 1;
    }
    return guard;
}

HANDLE OpenNamed(const std::string& name, BOOL initialOwner) {
    std::lock_guard<std::mutex> hold(g_namesLock);
    std::erase_if(g_names, [](const auto& entry) { return entry.second.expired(); });
    if (auto existing = g_names[name].lock()) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return new MutexObject(std::move(existing));
    }
    int socket = BindName(SocketName(name));
    if (socket < 0 && errno == EADDRINUSE) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return new MutexObject(nullptr);
    }
    if (socket < 0) {
        native::FailErrno(errno);
        return nullptr;
    }
    auto guard = NewGuard(socket, initialOwner);
    g_names[name] = guard;
    SetLastError(ERROR_SUCCESS);
    return new MutexObject(std::move(guard));
}

}  // namespace

HANDLE CreateMutexA(void* /*security*/, BOOL initialOwner, LPCSTR name) {
    if (name != nullptr && *name != '\0') return OpenNamed(name, initialOwner);
    SetLastError(ERROR_SUCCESS);
    return new MutexObject(NewGuard(-1, initialOwner));
}

BOOL ReleaseMutex(HANDLE mutex) {
    auto* object = mutex != INVALID_HANDLE_VALUE ? dynamic_cast<MutexObject*>(mutex) : nullptr;
    if (object == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return object->Release() ? TRUE : FALSE;
}

}  // namespace brellow

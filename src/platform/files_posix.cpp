#include "platform/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qel::platform {

namespace {

// The system's text for an errno, in the lower-case style of the program's messages.
std::string errnoText(int e) {
  std::string s = std::strerror(e);
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z' && !(s.size() > 1 && s[1] >= 'A' && s[1] <= 'Z'))
    s[0] = static_cast<char>(s[0] - 'A' + 'a');
  return s;
}

ErrorPtr pathErr(std::string_view op, std::string_view path, int e) {
  return errorf("{} {}: {}", op, path, errnoText(e));
}

// The parent of a cleaned '/'-separated directory path.
std::string parentOf(const std::string& dir) {
  auto slash = dir.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return dir.substr(0, slash);
}

Result<void> mkdirAll(const std::string& dir, mode_t mode) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return fail(pathErr("mkdir", dir, ENOTDIR));
  }
  std::string parent = parentOf(dir);
  if (parent != dir && parent != "." && parent != "/") QEL_CHECK(mkdirAll(parent, mode));
  if (::mkdir(dir.c_str(), mode) != 0) {
    int e = errno;
    // Someone else may have made it meanwhile.
    if (e == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return fail(pathErr("mkdir", dir, e));
  }
  return {};
}

Result<void> writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(newError(errnoText(errno)));
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// A file that could have been written by someone else is not trusted: another user (root
// aside) must not own the file or directory, nor may group or others write to it. fixMode is
// the mode the fix hint gives.
Result<void> trusted(const std::string& path, const struct stat& st, std::string_view fixMode) {
  const uid_t me = ::geteuid();
  if (st.st_uid != me && st.st_uid != 0) {
    return fail(errorf("bad owner or permissions on {}: owned by another user (uid {}); remove "
                       "it, or as root: chown {} {} && chmod {} {}",
                       path, st.st_uid, me, path, fixMode, path));
  }
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return fail(errorf("bad owner or permissions on {}: writable by group or others; run: "
                       "chmod {} {}",
                       path, fixMode, path));
  }
  return {};
}

}  // namespace

Result<std::optional<std::string>> readFile(const std::string& path) {
  // Non-blocking, so that a FIFO in the file's place cannot hang the program.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    return fail(pathErr("open", path, errno));
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};

  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(pathErr("stat", path, errno));
  if (!S_ISREG(st.st_mode)) return fail(errorf("read {}: not a regular file", path));
  QEL_CHECK(trusted(path, st, "600"));
  // The directory too: whoever may write there may put another file in this one's place.
  const std::string dir = parentOf(path);
  if (struct stat dst {}; ::stat(dir.c_str(), &dst) == 0) QEL_CHECK(trusted(dir, dst, "700"));

  auto tooLarge = [&] {
    return fail(errorf("read {}: larger than {} KiB, too large for a configuration file", path,
                       kMaxConfigSize >> 10));
  };
  if (st.st_size > static_cast<off_t>(kMaxConfigSize)) return tooLarge();
  std::string content;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(pathErr("read", path, errno));
    }
    if (n == 0) break;
    content.append(buf, static_cast<std::size_t>(n));
    // The file may grow while it is read.
    if (content.size() > kMaxConfigSize) return tooLarge();
  }
  return content;
}

Result<void> makePrivateDir(const std::string& dir) {
  QEL_CHECK(mkdirAll(dir, 0700));
  if (::chmod(dir.c_str(), 0700) != 0) return fail(pathErr("chmod", dir, errno));
  return {};
}

Result<void> replacePrivateFile(const std::string& dir, const std::string& path,
                                std::string_view content) {
  std::string tmp = dir + "/.config.toml.XXXXXX";
  int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return fail(pathErr("createtemp", dir + "/.config.toml.*", errno));
  bool renamed = false;
  struct Cleanup {
    const std::string& name;
    const bool& done;
    ~Cleanup() {
      if (!done) ::unlink(name.c_str());
    }
  } cleanup{tmp, renamed};

  (void)::fchmod(fd, 0600);
  if (auto w = writeAll(fd, content); !w) {
    ::close(fd);
    return fail(errorf("write {}: {}", tmp, w.error()->message()));
  }
  // Synced before the rename, so that a crash can leave the old file or the new one but
  // never an empty or half-written one.
  if (::fsync(fd) != 0) {
    int e = errno;
    ::close(fd);
    return fail(pathErr("sync", tmp, e));
  }
  if (::close(fd) != 0) return fail(pathErr("close", tmp, errno));
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    return fail(errorf("rename {} {}: {}", tmp, path, errnoText(errno)));
  }
  renamed = true;
  // Makes the rename itself durable. The new file is in place already, so a directory that
  // cannot be synced (some file systems refuse) is no reason to report failure.
  if (int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    (void)::fsync(dfd);
    ::close(dfd);
  }
  if (::chmod(path.c_str(), 0600) != 0) return fail(pathErr("chmod", path, errno));
  return {};
}

}  // namespace qel::platform

// A memory cgroup of its own for a test's child processes: made under this
// process's memory cgroup (cgroup v1) or under the root of the cgroup v2
// hierarchy, with a limit, and removed when it goes out of scope. Needs root
// (or a delegated hierarchy); a test skips with the reason otherwise.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "support/program_test_support.h"

namespace test_support {

class MemoryCgroup {
 public:
  explicit MemoryCgroup(int64_t limit_bytes) {
    const std::string cgroups = read_file("/proc/self/cgroup");
    const std::string mounts = read_file("/proc/self/mountinfo");
    std::string parent, limit_file;
    // cgroup v1: the line "<id>:...memory...:<path>" and the mount of that hierarchy.
    for (const std::string& line : lines(cgroups)) {
      const size_t first = line.find(':'), second = line.find(':', first + 1);
      if (first == std::string::npos || second == std::string::npos) continue;
      const std::string controllers = "," + line.substr(first + 1, second - first - 1) + ",";
      if (controllers.find(",memory,") == std::string::npos) continue;
      const auto [mount_point, mount_root] = mount_of(mounts, "cgroup", "memory");
      const std::string path = line.substr(second + 1);
      if (!mount_point.empty() && path.starts_with(mount_root == "/" ? "" : mount_root)) {
        parent = mount_point + path.substr(mount_root == "/" ? 0 : mount_root.size());
        limit_file = "memory.limit_in_bytes";
      }
    }
    // cgroup v2: a child of the hierarchy's root, whose children may have a
    // memory controller (a cgroup with processes in it cannot give its own).
    if (parent.empty()) {
      const std::string mount_point = mount_of(mounts, "cgroup2", "").first;
      if (!mount_point.empty() &&
          (" " + read_file(mount_point + "/cgroup.subtree_control")).find(" memory") !=
              std::string::npos) {
        parent = mount_point;
        limit_file = "memory.max";
      }
    }
    if (parent.empty()) {
      why_ = "no memory cgroup controller that this process can use";
      return;
    }
    while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
    std::string path = parent + "/quorvex_test_XXXXXX";
    if (::mkdtemp(path.data()) == nullptr) {
      why_ = "cannot make a cgroup under " + parent + " (needs root)";
      return;
    }
    path_ = path;
    if (!put(limit_file, std::to_string(limit_bytes))) {
      why_ = "cannot set " + limit_file + " in " + path_;
      return;
    }
    // No swap to fall back on, where the kernel offers that limit.
    put(limit_file == "memory.max" ? "memory.swap.max" : "memory.memsw.limit_in_bytes",
        std::to_string(limit_bytes));
    usable_ = true;
  }
  ~MemoryCgroup() {
    // The children have been waited for; a cgroup whose last process just
    // ended may refuse removal for a moment.
    for (int tries = 0; !path_.empty() && ::rmdir(path_.c_str()) != 0 && tries < 200; ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  MemoryCgroup(const MemoryCgroup&) = delete;
  MemoryCgroup& operator=(const MemoryCgroup&) = delete;

  bool usable() const { return usable_; }
  const std::string& why_not() const { return why_; }

  // In a child: moves the calling process into the cgroup; false if refused.
  bool enter() const { return put("cgroup.procs", std::to_string(::getpid())); }

 private:
  static std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> all;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) all.push_back(line);
    return all;
  }
  // The mount point and the mounted root of the first mount of `type` whose
  // super options include `option` ("" for any); empty if none.
  static std::pair<std::string, std::string> mount_of(const std::string& mountinfo, const std::string& type,
                              const std::string& option) {
    for (const std::string& line : lines(mountinfo)) {
      std::istringstream fields(line);
      std::vector<std::string> f;
      for (std::string w; fields >> w;) f.push_back(w);
      const auto dash = std::find(f.begin(), f.end(), "-");
      if (f.size() < 5 || dash == f.end() || f.end() - dash < 4 || dash[1] != type) continue;
      if (!option.empty() && ("," + dash[3] + ",").find("," + option + ",") == std::string::npos) {
        continue;
      }
      return {f[4], f[3]};
    }
    return {};
  }
  bool put(const std::string& file, const std::string& value) const {
    const int fd = ::open((path_ + "/" + file).c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool done = ::write(fd, value.data(), value.size()) == static_cast<ssize_t>(value.size());
    ::close(fd);
    return done;
  }

  std::string path_;
  std::string why_;
  bool usable_ = false;
};

}  // namespace test_support

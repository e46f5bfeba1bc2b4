#include "platform/memory_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

// A limit this large is the kernel's way of saying "none" (cgroup v1 shows
// the largest page count in bytes, 9223372036854771712).
constexpr int64_t kNoLimit = int64_t{1} << 62;

// The text of the file at `path`; none if it cannot be opened or read, with
// the errno in `error`.
std::optional<std::string> read_text(const std::string& path, int& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return std::nullopt;
  }
  std::string text;
  char chunk[4096];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      error = errno;
      ::close(fd);
      return std::nullopt;
    }
    text.append(chunk, static_cast<size_t>(got));
  }
  ::close(fd);
  return text;
}

// The file at `path` read for the check: none if it does not exist (a
// figure its kernel does not give); a file that exists but cannot be read
// (no descriptor left, no permission) leaves the check without a figure it
// needs, which `reading.unreadable` then says.
std::optional<std::string> read_needed(const std::string& path, MemoryReading& reading) {
  int error = 0;
  std::optional<std::string> text = read_text(path, error);
  if (!text && error != ENOENT && reading.unreadable.empty()) {
    reading.unreadable = path + ": " + std::strerror(error);
  }
  return text;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

// A whole non-negative decimal number with nothing but blanks around it;
// values past kNoLimit are held there (they all mean "no limit").
std::optional<int64_t> parse_count(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n')) text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value > kNoLimit / 10 ? kNoLimit : std::min(value * 10 + (c - '0'), kNoLimit);
  }
  return value;
}

// The number after "key" and blanks on the line that starts with "key",
// in a text of "key value" lines (memory.stat) or "key: value kB" lines
// (/proc/meminfo, where `key` includes the colon and the unit is dropped).
std::optional<int64_t> field(std::string_view text, std::string_view key) {
  for (std::string_view line : split(text, '\n')) {
    if (!line.starts_with(key)) continue;
    line.remove_prefix(key.size());
    if (line.empty() || (line.front() != ' ' && line.front() != '\t')) continue;
    if (line.ends_with(" kB")) line.remove_suffix(3);
    return parse_count(line);
  }
  return std::nullopt;
}

// The files of one kind of cgroup memory controller.
struct ControllerFiles {
  const char* limit;
  const char* usage;
  // The reclaimable file cache in memory.stat: the pages on the file LRU
  // lists. Not "file" (v2) or "total_cache" (v1): those include shared
  // memory (tmpfs, /dev/shm), which is charged to the cgroup too but cannot
  // be reclaimed, only swapped.
  const char* active_file;
  const char* inactive_file;
};
constexpr ControllerFiles kVersion2{"memory.max", "memory.current", "active_file", "inactive_file"};
constexpr ControllerFiles kVersion1{"memory.limit_in_bytes", "memory.usage_in_bytes",
                                    "total_active_file", "total_inactive_file"};

// Room left under the limit of the cgroup in `directory`, or -1 for none.
int64_t cgroup_room(const std::string& directory, const ControllerFiles& files,
                    MemoryReading& reading) {
  const std::optional<std::string> limit_text = read_needed(directory + "/" + files.limit, reading);
  if (!limit_text) return -1;
  const std::optional<int64_t> limit = parse_count(*limit_text);  // "max" gives none
  if (!limit || *limit >= kNoLimit) return -1;
  int64_t held = 0;
  if (const auto usage_text = read_needed(directory + "/" + files.usage, reading)) {
    held = parse_count(*usage_text).value_or(0);
    if (const auto stat = read_needed(directory + "/memory.stat", reading)) {
      const int64_t cache = field(*stat, files.active_file).value_or(0) +
                            field(*stat, files.inactive_file).value_or(0);
      held -= std::min(held, cache);
    }
  }
  return std::max<int64_t>(*limit - held, 0);
}

// Where the cgroup `path` of a hierarchy shows in the file system, from the
// mount of that hierarchy in /proc/self/mountinfo: "id parent major:minor
// root mount-point options [optional fields] - type source super-options".
// `is_mount` picks the mount by type and super-options. Empty if not mounted.
template <typename IsMount>
std::pair<std::string, std::string> mounted_path(std::string_view mountinfo, std::string_view path,
                                                 IsMount is_mount) {
  for (const std::string_view line : split(mountinfo, '\n')) {
    const std::vector<std::string_view> fields = split(line, ' ');
    const auto dash = std::find(fields.begin(), fields.end(), "-");
    if (fields.size() < 5 || dash == fields.end() || fields.end() - dash < 4) continue;
    if (!is_mount(dash[1], dash[3])) continue;
    std::string_view mount_root = fields[3];
    if (mount_root == "/") mount_root = "";
    // A cgroup outside the mounted part (another namespace's view) is not ours to read.
    if (!path.starts_with(mount_root) ||
        (path.size() > mount_root.size() && path[mount_root.size()] != '/')) {
      continue;
    }
    const std::string mount_point(fields[4]);
    std::string directory = mount_point + std::string(path.substr(mount_root.size()));
    while (directory.size() > mount_point.size() && directory.back() == '/') directory.pop_back();
    return {mount_point, directory};
  }
  return {};
}

bool has_option(std::string_view options, std::string_view option) {
  const std::vector<std::string_view> all = split(options, ',');
  return std::find(all.begin(), all.end(), option) != all.end();
}

// The smallest room under the limits of `directory` and every cgroup above
// it up to the mount point; -1 if none has a limit.
int64_t smallest_room_upwards(const std::string& root, const std::string& mount_point,
                              std::string directory, const ControllerFiles& files,
                              MemoryReading& reading) {
  int64_t smallest = -1;
  for (;;) {
    const int64_t room = cgroup_room(root + directory, files, reading);
    if (room >= 0 && (smallest < 0 || room < smallest)) smallest = room;
    if (directory.size() <= mount_point.size()) return smallest;
    directory.erase(directory.rfind('/'));
  }
}

// Free memory and free swap from sysinfo(2), which needs no file: what the
// machine surely has when /proc/meminfo cannot be read (the page cache,
// which MemAvailable would add, is not known then).
int64_t free_memory_and_swap() {
  struct sysinfo info {};
  if (::sysinfo(&info) != 0) return -1;
  const int64_t unit = info.mem_unit == 0 ? 1 : info.mem_unit;
  return (static_cast<int64_t>(info.freeram) + static_cast<int64_t>(info.freeswap)) * unit;
}

}  // namespace

int64_t machine_room(std::string_view meminfo) {
  const std::optional<int64_t> available = field(meminfo, "MemAvailable:");
  if (!available) return -1;
  return (*available + field(meminfo, "SwapFree:").value_or(0)) * 1024;
}

MemoryReading read_memory(const std::string& root) {
  MemoryReading reading;
  int error = 0;
  if (const auto meminfo = read_text(root + "/proc/meminfo", error)) {
    reading.machine_bytes = machine_room(*meminfo);
  } else {
    reading.machine_bytes = free_memory_and_swap();
    reading.machine_source = kFreeMemorySource;
  }

  // The process's cgroups: without them its limits are unknown, unless the
  // kernel has none (then /proc/self is there without a cgroup file).
  const std::optional<std::string> cgroups = read_text(root + "/proc/self/cgroup", error);
  if (!cgroups) {
    struct stat self {};
    if (error != ENOENT || ::stat((root + "/proc/self").c_str(), &self) != 0) {
      reading.unreadable = root + "/proc/self/cgroup: " + std::strerror(error);
    }
    return reading;
  }
  const std::optional<std::string> mountinfo = read_text(root + "/proc/self/mountinfo", error);
  if (!mountinfo) {
    reading.unreadable = root + "/proc/self/mountinfo: " + std::strerror(error);
    return reading;
  }
  // Lines "hierarchy-id:controllers:path": "0::path" is the v2 hierarchy, a
  // line whose controllers include "memory" the v1 memory hierarchy.
  for (const std::string_view line : split(*cgroups, '\n')) {
    const std::vector<std::string_view> parts = split(line, ':');
    if (parts.size() != 3 || parts[2].empty() || parts[2].front() != '/') continue;
    const bool version2 = parts[0] == "0" && parts[1].empty();
    const bool version1 = has_option(parts[1], "memory");
    if (!version2 && !version1) continue;
    const auto [mount_point, directory] = mounted_path(
        *mountinfo, parts[2], [version2](std::string_view type, std::string_view options) {
          return version2 ? type == "cgroup2" : type == "cgroup" && has_option(options, "memory");
        });
    if (mount_point.empty()) continue;
    const int64_t room =
        smallest_room_upwards(root, mount_point, directory, version2 ? kVersion2 : kVersion1, reading);
    if (room >= 0 && (reading.cgroup_bytes < 0 || room < reading.cgroup_bytes)) {
      reading.cgroup_bytes = room;
    }
  }
  return reading;
}

int64_t run_memory_need(int64_t buffer_bytes, int threads) {
  // A worker's stack holds a few frames of the passes (well below 256 KiB
  // touched); the kernel adds its own stack and task structures.
  constexpr int64_t kPerThread = int64_t{320} << 10;
  const int64_t page_tables = (buffer_bytes + 511) / 512;
  return buffer_bytes + page_tables + int64_t{threads > 1 ? threads - 1 : 0} * kPerThread +
         kRunMemoryMargin;
}

MemoryFit fit_memory(int64_t needed, const MemoryReading& reading) {
  MemoryFit fit;
  if (!reading.unreadable.empty()) {
    // A limit that cannot be read may be any size: the run would not know
    // whether the kernel ends it half-way.
    fit.fits = false;
    fit.unreadable = reading.unreadable;
    return fit;
  }
  if (reading.machine_bytes >= 0) {
    fit.available = reading.machine_bytes;
    fit.source = reading.machine_source;
  }
  if (reading.cgroup_bytes >= 0 && (fit.available < 0 || reading.cgroup_bytes < fit.available)) {
    fit.available = reading.cgroup_bytes;
    fit.source = "cgroup memory limit";
  }
  fit.fits = fit.available < 0 || needed <= fit.available;
  return fit;
}

std::string memory_shortfall_line(int64_t needed, const MemoryFit& fit) {
  // Tenths of a MiB, the need rounded up and the room down, so that a
  // refusal never shows two equal figures.
  constexpr int64_t kMiB = int64_t{1} << 20;
  const int64_t need = (10 * needed + kMiB - 1) / kMiB, room = 10 * fit.available / kMiB;
  char figure[64];
  std::snprintf(figure, sizeof figure, "Memory needed: %lld.%lld MiB, available: ",
                static_cast<long long>(need / 10), static_cast<long long>(need % 10));
  if (!fit.unreadable.empty()) {
    return figure + std::string("unknown (cannot read ") + fit.unreadable + ")\n";
  }
  char line[160];
  std::snprintf(line, sizeof line, "%s%lld.%lld MiB (%s)\n", figure,
                static_cast<long long>(room / 10), static_cast<long long>(room % 10), fit.source);
  return line;
}

/*
 * Reads what lies on a drive's medium, using libblkid and the udev database. ProbeFileSystem and
 * CountPartitions each build their own probe on the handle's descriptor and enable only
 * superblocks or only partitions. ProbeDeleter frees that probe on every return path. UdevProperty
 * reads the device's udev record under the system root and returns the text after the first
 * "E:<key>=" line. VolumeLabel takes udev's encoded label first, then udev's plain label, then the
 * probe's label, and then limits the result's length and masks its control bytes.
 */
#include "platform/volume_probe.h"

#include <blkid/blkid.h>

#include <charconv>
#include <memory>
#include <sstream>

namespace plat {
namespace {

struct ProbeDeleter {
  void operator()(blkid_probe p) const { blkid_free_probe(p); }
};

// Returns empty when the probe holds no such value. The length that blkid reports counts the
// terminating zero, so "vfat" arrives with length 5, and the loop strips the zero to leave 4
// bytes.
std::string ProbeValue(blkid_probe probe, const char* name) {
  const char* data = nullptr;
  std::size_t length = 0;
  if (blkid_probe_lookup_value(probe, name, &data, &length) != 0 || !data) return {};
  // The length counts the terminating zero.
  std::string value(data, length);
  while (!value.empty() && value.back() == '\0') value.pop_back();
  return value;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// udev writes bytes that are unsafe in its records as \xNN.
std::string DecodeUdevString(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only a complete escape is decoded, because i + 3 < size guarantees that both hex digits
    // exist. "\x20" becomes a space, while a trailing "\x" or a "\xZZ" is copied unchanged, byte
    // by byte.
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' &&
        HexDigit(text[i + 2]) >= 0 && HexDigit(text[i + 3]) >= 0) {
      out.push_back(static_cast<char>(HexDigit(text[i + 2]) * 16 + HexDigit(text[i + 3])));
      // This leaves i on the second hex digit, and the loop's ++i then moves past the escape.
      i += 3;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace

FileSystemProbe ProbeFileSystem(const VolumeHandle& handle) {
  FileSystemProbe result;
  if (!handle.IsOpen()) return result;
  // The unique_ptr frees the probe on each of the early returns below.
  std::unique_ptr<std::remove_pointer_t<blkid_probe>, ProbeDeleter> probe(blkid_new_probe());
  if (!probe || blkid_probe_set_device(probe.get(), handle.Descriptor(), 0, 0) != 0) return result;
  blkid_probe_enable_superblocks(probe.get(), 1);
  blkid_probe_set_superblocks_flags(probe.get(),
                                    BLKID_SUBLKS_LABEL | BLKID_SUBLKS_TYPE | BLKID_SUBLKS_USAGE);
  // Only superblocks whose usage is a file system are counted, so a partition table or a RAID
  // member does not set found. Partition probing is switched off.
  blkid_probe_filter_superblocks_usage(probe.get(), BLKID_FLTR_ONLYIN, BLKID_USAGE_FILESYSTEM);
  blkid_probe_enable_partitions(probe.get(), 0);
  // 0: exactly one file system found; 1 nothing, -2 ambiguous, -1 error.
  if (blkid_do_safeprobe(probe.get()) != 0) return result;
  result.type = ProbeValue(probe.get(), "TYPE");
  // found depends on TYPE alone, so a probe that succeeds without a TYPE value leaves found false.
  result.found = !result.type.empty();
  result.label = ProbeValue(probe.get(), "LABEL");
  std::string blockSize = ProbeValue(probe.get(), "BLOCK_SIZE");
  std::uint32_t bs = 0;
  // A missing BLOCK_SIZE gives an empty string. from_chars then consumes nothing, and blockSize
  // stays 0.
  auto [end, ec] = std::from_chars(blockSize.data(), blockSize.data() + blockSize.size(), bs);
  if (ec == std::errc() && end != blockSize.data()) result.blockSize = bs;
  return result;
}

int CountPartitions(const VolumeHandle& handle) {
  if (!handle.IsOpen()) return 0;
  std::unique_ptr<std::remove_pointer_t<blkid_probe>, ProbeDeleter> probe(blkid_new_probe());
  if (!probe || blkid_probe_set_device(probe.get(), handle.Descriptor(), 0, 0) != 0) return 0;
  blkid_probe_enable_superblocks(probe.get(), 0);
  blkid_probe_enable_partitions(probe.get(), 1);
  // Owned by the probe.
  blkid_partlist list = blkid_probe_get_partitions(probe.get());
  if (list == nullptr) return 0;
  const int entries = blkid_partlist_numof_partitions(list);
  int count = 0;
  for (int i = 0; i < entries; ++i) {
    blkid_partition partition = blkid_partlist_get_partition(list, i);
    // Extended partitions are skipped, so that primary and logical partitions are counted but the
    // extended partition that holds the logical ones is not.
    if (partition != nullptr && !blkid_partition_is_extended(partition)) ++count;
  }
  return count;
}

std::optional<std::string> UdevProperty(const VolumeSystem& system, const DeviceIdentity& device,
                                        std::string_view key) {
  // For example, major 179 and minor 0 under the root "/tmp/r" read "/tmp/r/run/udev/data/b179:0".
  // A missing or unreadable record gives nothing.
  std::string path = system.Path("/run/udev/data/b") + std::to_string(device.major) + ":" +
                     std::to_string(device.minor);
  std::optional<std::string> text = ReadSmallFile(path);
  if (!text) return std::nullopt;
  std::istringstream lines(*text);
  std::string line;
  std::string prefix = "E:" + std::string(key) + "=";
  while (std::getline(lines, line)) {
    // rfind at position 0 tests for a prefix, and the first matching line wins. Because the prefix
    // ends in '=', the key "ID_FS_LABEL" does not match a line for "ID_FS_LABEL_ENC".
    if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
  }
  return std::nullopt;
}

std::string VolumeLabel(const VolumeSystem& system, const DriveEntry& drive,
                        const FileSystemProbe* probe, std::size_t maxLength) {
  std::string label;
  // A udev property that is present but empty still wins, because only a missing property falls
  // through to the next source.
  if (std::optional<std::string> enc = UdevProperty(system, drive.identity, "ID_FS_LABEL_ENC")) {
    label = DecodeUdevString(*enc);
  } else if (std::optional<std::string> plain =
                 UdevProperty(system, drive.identity, "ID_FS_LABEL")) {
    label = *plain;
  } else if (probe) {
    label = probe->label;
  }
  // The label is cut to maxLength bytes before masking. Masking then swaps each byte below 0x20,
  // and DEL, for '?' one for one, so the length does not grow.
  if (label.size() > maxLength) label.resize(maxLength);
  for (char& c : label) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  return label;
}

}  // namespace plat

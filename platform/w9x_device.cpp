/*
 * Provides Windows-style entry points (file open and close, device control, drive letters, free
 * space and volume name) by forwarding each call to the System object set by InstallSystem. When
 * no system is installed or the system fails a call, the entry point sets a last-error code and
 * reports failure. A 32-bit address space is kept for caller buffers: RegisteredBuffer places each
 * buffer at an address in gSpans, and ResolveBuffer maps an address and length back to memory.
 * Little-endian helpers pack registers into a block of seven 32-bit words and unpack them.
 */
#include "platform/w9x_device.h"

#include <cctype>
#include <cstring>
#include <map>
#include <optional>

#include "platform/last_error.h"

namespace plat::w9x {
namespace {

System* gSystem = nullptr;

// The driver-side view of the caller's memory: registered spans by address.
// Each span reserves its size rounded up to a page plus a guard page, so an
// address just past one buffer never falls into the next one.
constexpr std::uint64_t kAddressBottom = 0x00010000;
// Bases lie between kAddressBottom and kAddressTop, so every registered address fits in 32 bits
// and none is 0.
constexpr std::uint64_t kAddressTop = 0xFFFF0000;
constexpr std::uint64_t kPage = 0x1000;

struct Span {
  void* data;
  std::size_t size;
  std::uint64_t reserved;
};
std::map<std::uint64_t, Span> gSpans;
// Next-fit: new buffers go after the last one placed, so a released address
// is handed out again only after the space above it is used up.
std::uint64_t gCursor = kAddressBottom;

// Walks the spans in address order and moves the candidate past each span that overlaps it. The
// first space at least need bytes long at or above from is returned, and nothing is returned if
// the result would end above kAddressTop.
std::optional<std::uint64_t> FindGap(std::uint64_t from, std::uint64_t need) {
  std::uint64_t candidate = from;
  for (const auto& [base, span] : gSpans) {
    if (base + span.reserved <= candidate) continue;
    if (base >= candidate + need) break;
    candidate = base + span.reserved;
  }
  if (candidate + need <= kAddressTop) return candidate;
  return std::nullopt;
}

// The drive letter of a root path "X:\" or "X:"; 0 when it is none.
char LetterOf(const char* rootPath) {
  // Accepts only "X:" or "X:\" and returns the upper-cased letter, so "c:\" gives 'C'. "C:\dir" or
  // "CD:" gives 0.
  if (rootPath == nullptr || !std::isalpha(static_cast<unsigned char>(rootPath[0])) ||
      rootPath[1] != ':') {
    return 0;
  }
  if (rootPath[2] != '\0' && !(rootPath[2] == '\\' && rootPath[3] == '\0')) return 0;
  return static_cast<char>(std::toupper(static_cast<unsigned char>(rootPath[0])));
}

}  // namespace

void PutU16LE(std::uint8_t* p, std::uint16_t value) {
  p[0] = static_cast<std::uint8_t>(value);
  p[1] = static_cast<std::uint8_t>(value >> 8);
}

void PutU32LE(std::uint8_t* p, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint16_t GetU16LE(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t GetU32LE(const std::uint8_t* p) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(p[i]) << (8 * i);
  return value;
}

void StoreRegisters(const Registers& regs, std::uint8_t (&block)[kRegisterBlockSize]) {
  // The block layout is ebx, edx, ecx, eax, edi, esi, flags, each in 4 little-endian bytes, which
  // is 28 bytes in all. LoadRegisters reads the same offsets.
  const std::uint32_t words[] = {regs.ebx, regs.edx, regs.ecx, regs.eax,
                                 regs.edi, regs.esi, regs.flags};
  for (std::size_t i = 0; i < 7; ++i) PutU32LE(block + 4 * i, words[i]);
}

Registers LoadRegisters(const std::uint8_t* block) {
  Registers regs;
  regs.ebx = GetU32LE(block + 0);
  regs.edx = GetU32LE(block + 4);
  regs.ecx = GetU32LE(block + 8);
  regs.eax = GetU32LE(block + 12);
  regs.edi = GetU32LE(block + 16);
  regs.esi = GetU32LE(block + 20);
  regs.flags = GetU32LE(block + 24);
  return regs;
}

RegisteredBuffer::RegisteredBuffer(void* data, std::size_t size) {
  if (size > kAddressTop - kAddressBottom) return;
  // The size is rounded up to whole pages and one guard page is added. For example, 5000 bytes
  // round up to 8192, and 8192 plus 4096 gives a reservation of 12288 bytes.
  std::uint64_t need = (static_cast<std::uint64_t>(size) + kPage - 1) / kPage * kPage + kPage;
  std::optional<std::uint64_t> base = FindGap(gCursor, need);
  // When nothing fits above the cursor, the search starts again from the bottom, so space freed
  // lower down can be reused.
  if (!base) base = FindGap(kAddressBottom, need);
  // If the buffer is too large or no gap is left, address_ is not set here.
  if (!base) return;
  gSpans[*base] = Span{data, size, need};
  gCursor = *base + need;
  address_ = static_cast<std::uint32_t>(*base);
}

RegisteredBuffer::~RegisteredBuffer() {
  // Erasing by key removes only this buffer's span. Bases are never 0, so an address of 0 can only
  // mean a buffer that was not registered.
  if (address_ != 0) gSpans.erase(address_);
}

bool ResolveBuffer(std::uint32_t address, std::size_t size, void** memory) {
  *memory = nullptr;
  // upper_bound finds the first span above the address, and stepping back one gives the span at or
  // below it. For a base of 0x10000 and a size of 100, the address 0x10010 with a length of 84
  // resolves, but a length of 85 fails.
  auto it = gSpans.upper_bound(address);
  if (it == gSpans.begin()) return false;
  --it;
  std::uint64_t offset = address - it->first;
  // Both the offset and the length must stay inside the span's size, not its reservation. An
  // address in the guard page is therefore refused.
  if (offset > it->second.size || size > it->second.size - offset) return false;
  *memory = static_cast<std::uint8_t*>(it->second.data) + offset;
  return true;
}

DeviceHandle CreateFileA(const char* name, std::uint32_t access, std::uint32_t share,
                         std::uint32_t disposition, std::uint32_t flags) {
  std::uint32_t error = ERROR_FILE_NOT_FOUND;
  // A handle value of 0 means failure. With no system installed, the error is
  // ERROR_FILE_NOT_FOUND.
  DeviceHandle handle =
      gSystem ? gSystem->Open(name, access, share, disposition, flags, &error) : 0;
  if (handle == 0) SetLastError(error);
  return handle;
}

bool CloseHandle(DeviceHandle handle) {
  if (gSystem && gSystem->Close(handle)) return true;
  SetLastError(ERROR_INVALID_HANDLE);
  return false;
}

bool DeviceIoControl(DeviceHandle handle, std::uint32_t code, const void* in, std::uint32_t inSize,
                     void* out, std::uint32_t outSize, std::uint32_t* returned) {
  std::uint32_t scratch = 0;
  // A null returned pointer is swapped for a scratch variable, so the system can always write the
  // byte count.
  if (returned == nullptr) returned = &scratch;
  *returned = 0;
  std::uint32_t error = ERROR_INVALID_HANDLE;
  if (gSystem && gSystem->Control(handle, code, in, inSize, out, outSize, returned, &error)) {
    return true;
  }
  SetLastError(error);
  return false;
}

std::uint32_t GetLogicalDrives() { return gSystem ? gSystem->LogicalDrives() : 0; }

std::uint32_t GetDriveTypeA(const char* rootPath) {
  char letter = LetterOf(rootPath);
  if (!gSystem || letter == 0) return kDriveNoRootDir;
  return gSystem->DriveType(letter);
}

bool GetDiskFreeSpaceA(const char* rootPath, std::uint32_t* sectorsPerCluster,
                       std::uint32_t* bytesPerSector, std::uint32_t* freeClusters,
                       std::uint32_t* totalClusters) {
  char letter = LetterOf(rootPath);
  std::uint32_t error = ERROR_PATH_NOT_FOUND;
  if (gSystem && letter != 0 &&
      gSystem->DiskFreeSpace(letter, sectorsPerCluster, bytesPerSector, freeClusters,
                             totalClusters, &error)) {
    return true;
  }
  SetLastError(error);
  return false;
}

bool GetVolumeInformationA(const char* rootPath, char* name, std::uint32_t nameSize) {
  char letter = LetterOf(rootPath);
  std::uint32_t error = ERROR_PATH_NOT_FOUND;
  // Bad name arguments are reported as ERROR_INVALID_PARAMETER before the letter or the system is
  // checked.
  if (name == nullptr || nameSize == 0) {
    error = ERROR_INVALID_PARAMETER;
  } else if (gSystem && letter != 0 && gSystem->VolumeName(letter, name, nameSize, &error)) {
    return true;
  }
  SetLastError(error);
  return false;
}

// Passing nullptr uninstalls the system, which makes every entry point fail again.
void InstallSystem(System* system) { gSystem = system; }
bool SystemInstalled() { return gSystem != nullptr; }

}  // namespace plat::w9x

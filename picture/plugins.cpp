// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/plugins.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "core/text.h"

namespace tessaro {

namespace {

// Accepts only ASCII letters, digits and underscore, so a "*.tif;" entry ends its extension at the
// ";".
bool IsExtensionChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// The variable only has to exist; any value, even an empty one, turns the messages on.
void DebugLog(const std::filesystem::path& file, const std::string& why) {
  if (std::getenv("TESSARO_DEBUG_PLUGINS") != nullptr)
    std::fprintf(stderr, "tessaro: plug-in %s skipped: %s\n", file.c_str(), why.c_str());
}

// Casts the dlsym result to the entry type; the result is null when the library has no such
// symbol.
template <typename Fn>
Fn Symbol(void* library, const char* name) {
  return reinterpret_cast<Fn>(dlsym(library, name));
}

uint8_t Clamp8(double v) {
  // The negated comparison sends negatives and NaN alike to 0, since NaN fails every comparison.
  if (!(v > 0)) return 0;  // also NaN
  if (v >= 255) return 255;
  return static_cast<uint8_t>(std::lround(v));
}

// Full-range YCbCr as JPEG files use it.
void YCbCrToBgr(const uint8_t* in, uint8_t* out) {
  // Chroma is centred on 128; with Y=128, Cb=128 and Cr=255, red is 128 + 1.402 * 127, about 306,
  // which Clamp8 holds at 255.
  const double y = in[0], cb = in[1] - 128.0, cr = in[2] - 128.0;
  out[2] = Clamp8(y + 1.402 * cr);
  out[1] = Clamp8(y - 0.344136 * cb - 0.714136 * cr);
  out[0] = Clamp8(y + 1.772 * cb);
}

// CIE L*a*b* (D65 white) to sRGB.
void LabToBgr(const uint8_t* in, uint8_t* out) {
  // The L byte is scaled from 0..255 to 0..100, while a and b are signed offsets from 128.
  const double l = in[0] * 100.0 / 255.0, a = in[1] - 128.0, b = in[2] - 128.0;
  const double fy = (l + 16.0) / 116.0, fx = fy + a / 500.0, fz = fy - b / 200.0;
  auto finv = [](double t) {
    constexpr double d = 6.0 / 29.0;
    // Inverse of the Lab companding function: a cube above 6/29 and the linear segment below it.
    return t > d ? t * t * t : 3.0 * d * d * (t - 4.0 / 29.0);
  };
  // Scales by the D65 white point, X and Z relative to Y = 1.
  const double x = 0.95047 * finv(fx), yy = finv(fy), z = 1.08883 * finv(fz);
  auto gamma = [](double v) {
    // Clamping first keeps pow away from negative inputs that would give NaN.
    v = std::clamp(v, 0.0, 1.0);
    return 255.0 * (v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055);
  };
  out[2] = Clamp8(gamma(3.2404542 * x - 1.5371385 * yy - 0.4985314 * z));
  out[1] = Clamp8(gamma(-0.9692660 * x + 1.8760108 * yy + 0.0415560 * z));
  out[0] = Clamp8(gamma(0.0556434 * x - 0.2040259 * yy + 1.0572252 * z));
}

// Bytes a plug-in may add to each row beyond its pixels: a page.
constexpr int64_t kMostRowPadding = 4096;

enum class Space { Grey, Rgb, YCbCr, Lab, Unknown };

Space SpaceOf(const std::string& name) {
  const std::string n = UpperAscii(name);
  // A plug-in that leaves the colour space empty is read as RGB.
  if (n.empty() || n == "RGB" || n == "SRGB") return Space::Rgb;
  if (n == "GREY" || n == "GRAY") return Space::Grey;
  if (n == "YCBCR") return Space::YCbCr;
  if (n == "LAB") return Space::Lab;
  return Space::Unknown;
}

}  // namespace

std::vector<std::string> FilterExtensions(const std::string& filter) {
  std::vector<std::string> result;
  // The search resumes just past each "*.", so "(*.tif;*.TIFF;*.tif)" yields TIF, then TIFF, with
  // the repeated tif dropped.
  for (size_t at = filter.find("*."); at != std::string::npos; at = filter.find("*.", at + 2)) {
    size_t end = at + 2;
    while (end < filter.size() && IsExtensionChar(filter[end])) ++end;
    // A "*." with no extension characters after it, as in "*.*", adds nothing.
    if (end == at + 2) continue;
    std::string ext = UpperAscii(filter.substr(at + 2, end - at - 2));
    if (std::find(result.begin(), result.end(), ext) == result.end()) result.push_back(ext);
  }
  return result;
}

std::string PluginResultMessage(int result) {
  switch (result) {
    case TESSARO_IMAGE_CANNOT_OPEN:
      return "Unable to open file";
    case TESSARO_IMAGE_BAD_DATA:
      return "Error in bitmap data";
    case TESSARO_IMAGE_UNSUPPORTED:
      return "Unsupported pixel format";
    case TESSARO_IMAGE_CANNOT_CLOSE:
      return "Unable to close file";
    default:
      // Codes with no message of their own keep their number in the text.
      return "Error in bitmap data: " + std::to_string(result);
  }
}

// Open and close failures count as an unreadable file, an unsupported result as unsupported, and
// everything else as invalid data.
PictureError::Kind PluginResultKind(int result) {
  switch (result) {
    case TESSARO_IMAGE_CANNOT_OPEN:
    case TESSARO_IMAGE_CANNOT_CLOSE:
      return PictureError::Kind::Unreadable;
    case TESSARO_IMAGE_UNSUPPORTED:
      return PictureError::Kind::Unsupported;
    default:
      return PictureError::Kind::Invalid;
  }
}

Picture PictureFromContainer(const TImageContainer& image) {
  const PictureError badData("Error in bitmap data");
  const PictureError unsupported("Unsupported pixel format", PictureError::Kind::Unsupported);

  if (image.width < 0 || image.height < 0) throw badData;
  if (image.bitsPerPlane != 8) throw unsupported;
  if (image.planes < 1 || image.planes == 2) throw unsupported;
  if (image.planes > 64) throw badData;
  // The colour space must end with a NUL inside its array before it is read as a C string.
  if (std::memchr(image.colorSpace, 0, sizeof image.colorSpace) == nullptr) throw badData;
  Space space = SpaceOf(image.colorSpace);
  if (space == Space::Unknown) throw unsupported;
  // One plane is grey whatever the name says; a grey name on more planes is refused.
  if (image.planes == 1) space = Space::Grey;
  if (space == Space::Grey && image.planes != 1) throw unsupported;

  const bool grey = space == Space::Grey;
  // The size is checked before the pixels: a plug-in that finds a picture
  // past our limits hands back its size alone and gets our own message.
  CheckPictureSize(image.width, image.height, grey ? 1 : 3);
  // An empty picture needs no pixel buffer, so its pointer and stride are not checked.
  if (image.width > 0 && image.height > 0) {
    // The interface cannot tell how long the plug-in's buffer is, so the row
    // stride is held to what the width and planes need plus room for any
    // alignment a plug-in might use; anything longer is not a layout we read.
    const int64_t minRow = int64_t{image.width} * image.planes;
    if (image.pixels == nullptr || image.bytesPerRow < minRow) throw badData;
    // With width 100 and 3 planes, minRow is 300, so strides from 300 to 4396 are read.
    if (image.bytesPerRow > minRow + kMostRowPadding) throw unsupported;
  }
  Picture pic =
      Picture::Make(image.width, image.height, grey ? PixelFormat::Palette8 : PixelFormat::Bgr24,
                    grey ? SourceDepth::Bits8 : SourceDepth::Bits24);
  if (grey) {
    pic.palette.resize(256);
    // An identity palette makes each index equal to its grey level.
    for (int i = 0; i < 256; ++i) pic.palette[i] = Rgb{uint8_t(i), uint8_t(i), uint8_t(i)};
  }
  if (pic.empty()) return pic;

  for (int y = 0; y < pic.height; ++y) {
    const uint8_t* src = image.pixels + image.bytesPerRow * y;
    uint8_t* dst = pic.row(y);
    if (grey) {
      std::memcpy(dst, src, static_cast<size_t>(pic.width));
      continue;
    }
    // Advancing by planes steps over any planes after the third.
    for (int x = 0; x < pic.width; ++x, src += image.planes, dst += 3) {
      switch (space) {
        case Space::YCbCr:
          YCbCrToBgr(src, dst);
          break;
        case Space::Lab:
          LabToBgr(src, dst);
          break;
        default:
          // Plain RGB is reordered into the picture's BGR byte order.
          dst[0] = src[2];
          dst[1] = src[1];
          dst[2] = src[0];
      }
    }
  }
  return pic;
}

PluginLoader::~PluginLoader() {
  // Libraries are closed in the reverse of their load order.
  for (auto it = plugins_.rbegin(); it != plugins_.rend(); ++it) dlclose(it->library);
}

bool PluginLoader::Register(const std::filesystem::path& dir) {
  // Only the folder the caller names (the program's own) is searched, and
  // each library is opened by its full path, never a relative one, so
  // nothing from the working directory or a picture's folder can be loaded.
  if (!dir.is_absolute()) {
    DebugLog(dir, "not an absolute folder");
    return false;
  }
  std::error_code ec;
  std::vector<std::filesystem::path> files;
  // The non-throwing increment stops the walk at the first error; files gathered before it are
  // still loaded.
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::filesystem::path& file = it->path();
    if (file.extension() != ".so") continue;
    std::error_code typeEc;
    // A folder whose name ends in ".so" is passed over without a message.
    if (it->is_directory(typeEc)) continue;
    if (!it->is_regular_file(typeEc)) {
      DebugLog(file, "not a regular file");
      continue;
    }
    files.push_back(file);
  }
  if (ec) DebugLog(dir, "cannot list the folder: " + ec.message());
  // The listing order is whatever the file system gives; sorting makes the
  // first plug-in to claim an extension the same on every machine.
  std::sort(files.begin(), files.end());

  bool any = false;
  for (const auto& file : files) {
    // A path already loaded by an earlier call is skipped, so Register can be run again on the
    // same folder.
    const bool known = std::any_of(plugins_.begin(), plugins_.end(),
                                   [&](const Plugin& p) { return p.file == file; });
    if (known) continue;
    // RTLD_NOW resolves every symbol now, so a library with unmet dependencies fails here;
    // RTLD_LOCAL keeps its symbols away from later libraries.
    void* library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      const char* why = dlerror();
      DebugLog(file, why ? why : "does not load");
      continue;
    }
    Plugin p;
    p.file = file;
    p.library = library;
    p.load = Symbol<LibLoadImageFn>(library, "LibLoadImage");
    p.save = Symbol<LibSaveImageFn>(library, "LibSaveImage");
    p.free = Symbol<LibFreeImageFn>(library, "LibFreeImage");
    // The free entry is required because Read releases every loaded container through it; at least
    // one of the load and save entries is also required.
    if (p.free == nullptr || (p.load == nullptr && p.save == nullptr)) {
      DebugLog(file, p.free == nullptr ? "no LibFreeImage" : "no LibLoadImage or LibSaveImage");
      dlclose(library);
      continue;
    }
    if (auto filter = Symbol<LibGetFilterFn>(library, "LibGetLoadFilter")) {
      const char* text = filter();
      // A null filter leaves loadFilter empty, and so no extensions.
      if (text != nullptr) p.loadFilter = text;
    }
    if (auto filter = Symbol<LibGetFilterFn>(library, "LibGetSaveFilter")) {
      const char* text = filter();
      if (text != nullptr) p.saveFilter = text;
    }
    p.extensions = FilterExtensions(p.loadFilter);
    plugins_.push_back(std::move(p));
    any = true;
  }
  return any;
}

// Matches against the whole upper-cased filter text as a substring, not against the extensions
// list; the first registered match wins.
const Plugin* PluginLoader::Find(const std::string& ext) const {
  if (ext.empty()) return nullptr;
  const std::string pattern = "*." + UpperAscii(ext);
  for (const auto& p : plugins_)
    if (p.load != nullptr && UpperAscii(p.loadFilter).find(pattern) != std::string::npos) return &p;
  return nullptr;
}

Picture PluginLoader::Read(const Plugin& plugin, const std::string& path,
                           const std::string& ext) const {
  // The container starts zeroed; size and version tell the plug-in which layout it is filling.
  TImageContainer image{};
  image.size = sizeof image;
  image.version = TESSARO_IMAGE_CONTAINER_VERSION;
  // The upper-cased extension handed to the plug-in is at most 260 characters.
  const std::string upperExt = UpperAscii(ext).substr(0, 260);
  const int result = plugin.load(path.c_str(), upperExt.c_str(), &image);
  if (result != TESSARO_IMAGE_OK)
    throw PictureError(PluginResultMessage(result), PluginResultKind(result));

  // The container is released whatever happens to its contents.
  struct Release {
    const Plugin& plugin;
    TImageContainer& image;
    ~Release() { plugin.free(&image); }
  } release{plugin, image};

  // Taken before conversion, so a picture with more than 3 planes is converted and then refused
  // with the count.
  const int32_t planes = image.planes;
  Picture pic = PictureFromContainer(image);
  if (planes > 3)
    throw PictureError("The image contains " + std::to_string(planes) +
                       " color planes, only 3 were loaded");
  return pic;
}

std::vector<std::string> PluginLoader::Extensions() const {
  // Unique extensions in plug-in registration order; a repeat claimed by a later plug-in is not
  // listed again.
  std::vector<std::string> result;
  for (const auto& p : plugins_)
    for (const auto& ext : p.extensions)
      if (std::find(result.begin(), result.end(), ext) == result.end()) result.push_back(ext);
  return result;
}

std::vector<std::filesystem::path> PluginLoader::LoadedFiles() const {
  std::vector<std::filesystem::path> result;
  // Files in registration order, which within one Register call is their sorted path order.
  for (const auto& p : plugins_) result.push_back(p.file);
  return result;
}

}  // namespace tessaro

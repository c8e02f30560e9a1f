// SPDX-License-Identifier: GPL-3.0-or-later
// MNG through libmng, read from memory: the first frame as libmng displays
// it on a blue, green, red, alpha canvas.
#include <cstdio>  // libmng.h pulls in jpeglib.h, which needs FILE first

#include <libmng.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "picture/limits.h"
#include "picture/readers/readers.h"

namespace tessaro {

namespace {

// libmng's allocation callback has no user pointer; the budget of the read
// running on this thread is reached through this.
thread_local size_t* memoryUsed = nullptr;

mng_ptr MNG_DECL OnAlloc(mng_size_t length) {
  if (length == 0) length = 1;
  if (memoryUsed == nullptr || length > MngMemoryBudget - *memoryUsed) return nullptr;
  void* p = std::calloc(1, length);  // libmng expects zeroed memory
  if (p != nullptr) *memoryUsed += length;
  return p;
}

void MNG_DECL OnFree(mng_ptr p, mng_size_t length) {
  if (p == nullptr) return;
  std::free(p);
  if (memoryUsed != nullptr)
    *memoryUsed -= std::min<size_t>(std::max<size_t>(length, 1), *memoryUsed);
}

struct MngState {
  explicit MngState(Bytes f) : file(f) {}
  Bytes file;
  size_t pos = 0;
  Picture pic;
  std::vector<uint8_t> scratch;  // where rows go once the first frame is done
  bool shown = false;
  std::string message;
};

MngState& StateOf(mng_handle h) {
  return *static_cast<MngState*>(mng_get_userdata(h));
}

mng_bool MNG_DECL OnOpen(mng_handle) {
  return MNG_TRUE;
}
mng_bool MNG_DECL OnClose(mng_handle) {
  return MNG_TRUE;
}

mng_bool MNG_DECL OnReadData(mng_handle h, mng_ptr buffer, mng_uint32 length, mng_uint32p read) {
  MngState& s = StateOf(h);
  const size_t n = std::min<size_t>(length, s.file.size() - s.pos);
  std::memcpy(buffer, s.file.data() + s.pos, n);
  s.pos += n;
  *read = static_cast<mng_uint32>(n);
  return MNG_TRUE;
}

// No exception may cross libmng, so the callbacks report through the state.
mng_bool MNG_DECL OnHeader(mng_handle h, mng_uint32 width, mng_uint32 height) {
  MngState& s = StateOf(h);
  try {
    CheckPictureSize(width, height, 4);
    s.pic = Picture::Make(static_cast<int32_t>(width), static_cast<int32_t>(height),
                          PixelFormat::Bgra32, SourceDepth::Bits32);
    s.pic.alpha = true;  // libmng leaves what no image covers transparent
    s.scratch.assign(s.pic.stride() + 4, 0);
  } catch (const std::exception& e) {
    s.message = e.what();
    return MNG_FALSE;
  }
  return MNG_TRUE;
}

mng_ptr MNG_DECL OnCanvasLine(mng_handle h, mng_uint32 line) {
  MngState& s = StateOf(h);
  if (s.scratch.empty()) return nullptr;
  if (s.shown || line >= static_cast<mng_uint32>(s.pic.height)) return s.scratch.data();
  return s.pic.row(static_cast<int>(line));
}

mng_bool MNG_DECL OnRefresh(mng_handle h, mng_uint32, mng_uint32, mng_uint32, mng_uint32) {
  MngState& s = StateOf(h);
  // The first frame is all we want: a later refresh stops libmng, which
  // also ends an animation that loops without ever waiting.
  if (s.shown) return MNG_FALSE;
  s.shown = true;
  return MNG_TRUE;
}

mng_uint32 MNG_DECL OnTickCount(mng_handle) {
  return 0;
}
mng_bool MNG_DECL OnSetTimer(mng_handle, mng_uint32) {
  return MNG_TRUE;
}

struct Handle {
  mng_handle h = MNG_NULL;
  size_t used = 0;
  Handle() { memoryUsed = &used; }
  ~Handle() {
    if (h != MNG_NULL) mng_cleanup(&h);
    memoryUsed = nullptr;
  }
};

uint32_t Be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

void PutBe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

uint32_t Crc32(const uint8_t* p, size_t n) {
  uint32_t c = 0xFFFFFFFF;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  return ~c;
}

bool Is(const uint8_t* type, const char* name) {
  return std::memcmp(type, name, 4) == 0;
}

// Looks through the chunks before libmng sees them. libmng allocates every
// image the file holds at the image's own size, whatever the canvas: each
// header is checked against the limit first. And libmng runs a loop's body
// (or, for TERM, the whole file) as often as the file says without ever
// calling back while no frame shows, so an empty loop of 2^31 rounds never
// ends: we want the first frame only, which one round finds, so the copy
// returned runs each loop at most once. Empty when nothing needs changing.
std::vector<uint8_t> FirstRoundOnly(Bytes file) {
  std::vector<uint8_t> copy;
  for (uint64_t at = 8; at + 8 <= file.size();) {
    const uint64_t length = Be32(file.data() + at);
    const uint8_t* type = file.data() + at + 4;
    const bool whole = at + 12 + length <= file.size();
    if ((Is(type, "MHDR") || Is(type, "IHDR") || Is(type, "JHDR") || Is(type, "BASI")) &&
        length >= 8 && at + 16 <= file.size())
      CheckPictureSize(Be32(type + 4), Be32(type + 8), 4);
    const bool loop = Is(type, "LOOP") && length >= 5, term = Is(type, "TERM") && length >= 1;
    if (whole && (loop || term)) {
      if (copy.empty()) copy.assign(file.begin(), file.end());
      uint8_t* data = copy.data() + at + 8;
      if (loop) {
        // The iteration count, and the least and most counts when given.
        for (const size_t field : {size_t{1}, size_t{6}, size_t{10}})
          if (field + 4 <= length) PutBe32(data + field, std::min<uint32_t>(Be32(data + field), 1));
      } else if (data[0] == 3) {
        data[0] = 0;  // "repeat" becomes "show the last frame"
      }
      PutBe32(data + length, Crc32(data - 4, length + 4));
    }
    at += 12 + length;
  }
  return copy;
}

// libmng's result codes in words; this build of libmng keeps no texts.
std::string MngErrorWords(mng_retcode rc) {
  switch (rc) {
    case MNG_OUTOFMEMORY:
      return "out of memory";
    case MNG_INVALIDHANDLE:
      return "invalid handle";
    case MNG_NOCALLBACK:
      return "a callback is missing";
    case MNG_UNEXPECTEDEOF:
      return "unexpected end of data";
    case MNG_ZLIBERROR:
      return "zlib error";
    case MNG_JPEGERROR:
      return "JPEG error";
    case MNG_LCMSERROR:
      return "colour management error";
    case MNG_NOOUTPUTPROFILE:
      return "no output profile";
    case MNG_NOSRGBPROFILE:
      return "no sRGB profile";
    case MNG_BUFOVERFLOW:
      return "zlib output buffer overflow";
    case MNG_FUNCTIONINVALID:
      return "function not allowed now";
    case MNG_OUTPUTERROR:
      return "output error";
    case MNG_JPEGBUFTOOSMALL:
      return "JPEG buffer too small";
    case MNG_NEEDMOREDATA:
      return "unexpected end of data";
    case MNG_NEEDTIMERWAIT:
      return "waiting for the timer";
    case MNG_NEEDSECTIONWAIT:
      return "waiting after a SEEK chunk";
    case MNG_LOOPWITHCACHEOFF:
      return "LOOP chunk without playback information";
    case MNG_DLLNOTLOADED:
      return "library not loaded";
    case MNG_APPIOERROR:
      return "read error";
    case MNG_APPTIMERERROR:
      return "timer error";
    case MNG_APPCMSERROR:
      return "colour management error";
    case MNG_APPMISCERROR:
      return "reading stopped";
    case MNG_APPTRACEABORT:
      return "reading stopped";
    case MNG_INTERNALERROR:
      return "internal error";
    case MNG_INVALIDSIG:
      return "invalid signature";
    case MNG_INVALIDCRC:
      return "CRC check failed";
    case MNG_INVALIDLENGTH:
      return "invalid chunk length";
    case MNG_SEQUENCEERROR:
      return "chunks out of sequence";
    case MNG_CHUNKNOTALLOWED:
      return "chunk not allowed here";
    case MNG_MULTIPLEERROR:
      return "chunk allowed only once";
    case MNG_PLTEMISSING:
      return "palette (PLTE) missing";
    case MNG_IDATMISSING:
      return "image data (IDAT) missing";
    case MNG_CANNOTBEEMPTY:
      return "chunk cannot be empty";
    case MNG_GLOBALLENGTHERR:
      return "invalid global data length";
    case MNG_INVALIDBITDEPTH:
      return "invalid bit depth";
    case MNG_INVALIDCOLORTYPE:
      return "invalid colour type";
    case MNG_INVALIDCOMPRESS:
      return "invalid compression method";
    case MNG_INVALIDFILTER:
      return "invalid filter method";
    case MNG_INVALIDINTERLACE:
      return "invalid interlace method";
    case MNG_NOTENOUGHIDAT:
      return "not enough image data";
    case MNG_PLTEINDEXERROR:
      return "palette index out of range";
    case MNG_NULLNOTFOUND:
      return "missing null separator";
    case MNG_KEYWORDNULL:
      return "empty keyword";
    case MNG_OBJECTUNKNOWN:
      return "unknown object";
    case MNG_OBJECTEXISTS:
      return "object already exists";
    case MNG_TOOMUCHIDAT:
      return "too much image data";
    case MNG_INVSAMPLEDEPTH:
      return "invalid sample depth";
    case MNG_INVOFFSETSIZE:
      return "invalid offset size";
    case MNG_INVENTRYTYPE:
      return "invalid entry type";
    case MNG_ENDWITHNULL:
      return "chunk may not end with a null";
    case MNG_INVIMAGETYPE:
      return "invalid image type";
    case MNG_INVDELTATYPE:
      return "invalid delta type";
    case MNG_INVALIDINDEX:
      return "invalid index";
    case MNG_TOOMUCHJDAT:
      return "too much JPEG data";
    case MNG_JPEGPARMSERR:
      return "JHDR and JPEG parameters differ";
    case MNG_INVFILLMETHOD:
      return "invalid fill method";
    case MNG_OBJNOTCONCRETE:
      return "object must be concrete";
    case MNG_TARGETNOALPHA:
      return "object has no alpha channel";
    case MNG_MNGTOOCOMPLEX:
      return "MNG too complex";
    case MNG_UNKNOWNCRITICAL:
      return "unknown critical chunk";
    case MNG_UNSUPPORTEDNEED:
      return "unsupported nEED requirement";
    case MNG_INVALIDDELTA:
      return "invalid delta operation";
    case MNG_INVALIDMETHOD:
      return "invalid MAGN method";
    case MNG_IMPROBABLELENGTH:
      return "improbable chunk length";
    case MNG_INVALIDBLOCK:
      return "invalid delta block";
    case MNG_INVALIDEVENT:
      return "invalid event type";
    case MNG_INVALIDMASK:
      return "invalid mask type";
    case MNG_NOMATCHINGLOOP:
      return "ENDL without matching LOOP";
    case MNG_SEEKNOTFOUND:
      return "event points to an unknown SEEK";
    case MNG_OBJNOTABSTRACT:
      return "object must be abstract";
    case MNG_TERMSEQERROR:
      return "TERM in the wrong place";
    case MNG_INVALIDFIELDVAL:
      return "invalid field value";
    case MNG_INVALIDWIDTH:
      return "invalid width";
    case MNG_INVALIDHEIGHT:
      return "invalid height";
    case MNG_INVALIDCNVSTYLE:
      return "invalid canvas style";
    case MNG_WRONGCHUNK:
      return "wrong chunk";
    case MNG_INVALIDENTRYIX:
      return "invalid entry index";
    case MNG_NOHEADER:
      return "no header";
    case MNG_NOCORRCHUNK:
      return "no matching parent chunk";
    case MNG_NOMHDR:
      return "no MNG header";
    case MNG_IMAGETOOLARGE:
      return "image too large";
    case MNG_NOTANANIMATION:
      return "not an animation";
    case MNG_FRAMENRTOOHIGH:
      return "frame number out of range";
    case MNG_LAYERNRTOOHIGH:
      return "layer number out of range";
    case MNG_PLAYTIMETOOHIGH:
      return "play time out of range";
    case MNG_FNNOTIMPLEMENTED:
      return "function not implemented";
    case MNG_IMAGEFROZEN:
      return "display stopped";
    default:
      return "unknown error (code " + std::to_string(rc) + ")";
  }
}

}  // namespace

Picture ReadMng(Bytes file) {
  static constexpr uint8_t signature[8] = {0x8A, 'M', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (file.size() < 8 || std::memcmp(file.data(), signature, 8) != 0)
    throw PictureError("Not an MNG file");
  const std::vector<uint8_t> firstRound = FirstRoundOnly(file);

  MngState state(firstRound.empty() ? file : Bytes(firstRound));
  Handle handle;
  handle.h = mng_initialize(&state, OnAlloc, OnFree, MNG_NULL);
  if (handle.h == MNG_NULL) throw PictureError("MNG error: out of memory");
  const mng_handle h = handle.h;
  if (mng_setcb_openstream(h, OnOpen) != MNG_NOERROR || mng_setcb_closestream(h, OnClose) ||
      mng_setcb_readdata(h, OnReadData) || mng_setcb_processheader(h, OnHeader) ||
      mng_setcb_getcanvasline(h, OnCanvasLine) || mng_setcb_refresh(h, OnRefresh) ||
      mng_setcb_gettickcount(h, OnTickCount) || mng_setcb_settimer(h, OnSetTimer) ||
      mng_set_canvasstyle(h, MNG_CANVAS_BGRA8) || mng_set_doprogressive(h, MNG_FALSE))
    throw PictureError("MNG error: cannot set up the decoder");

  const mng_retcode rc = mng_readdisplay(h);
  // A frame shown counts even when libmng stopped with an error after it
  // (our refresh callback stops it on purpose).
  if (state.shown) return std::move(state.pic);
  if (!state.message.empty()) throw PictureError(state.message);
  if (rc == MNG_NOERROR || rc == MNG_NEEDTIMERWAIT) throw PictureError("No image in MNG file");
  mng_int8 severity = 0;
  mng_chunkid chunk = 0;
  mng_uint32 sequence = 0;
  mng_int32 extra1 = 0, extra2 = 0;
  mng_pchar text = nullptr;
  mng_getlasterror(h, &severity, &chunk, &sequence, &extra1, &extra2, &text);
  if (text != nullptr && *text != 0) throw PictureError(std::string("MNG error: ") + text);
  throw PictureError("MNG error: " + MngErrorWords(rc));
}

}  // namespace tessaro

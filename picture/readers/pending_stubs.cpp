// Stand-ins for the hand-written readers until they are merged; delete this
// file then.
#include "picture/readers/readers.h"

namespace tessaro {

Picture ReadIco(Bytes, const IconChooser&) {
  throw PictureError("not yet");
}
Picture ReadHips(Bytes) {
  throw PictureError("not yet");
}
Picture ReadPcx(Bytes) {
  throw PictureError("not yet");
}
Picture ReadBmp(Bytes) {
  throw PictureError("not yet");
}
Picture ReadDib(Bytes, uint32_t) {
  throw PictureError("not yet");
}

}  // namespace tessaro

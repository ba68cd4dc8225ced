// Stand-in for the USB driver library. The tool only loads and releases it to
// prove the driver is installed; one export keeps it an ordinary library.
extern "C" __attribute__((visibility("default"))) unsigned long FT_GetLibraryVersion(unsigned long* version) {
  if (version != nullptr) *version = 0x00030200;
  return 0;
}

// Stand-in for the USB driver library. The tool only loads and releases it to
// prove the driver is installed; one export keeps it an ordinary library.
#if defined(_WIN32)
#define FTD2XX_EXPORT extern "C" __declspec(dllexport)
#else
#define FTD2XX_EXPORT extern "C" __attribute__((visibility("default")))
#endif
// The driver library's calling convention on 32-bit Windows, as for the
// device library.
#if defined(_WIN32) && !defined(_WIN64)
#define FTD2XX_CALL __stdcall
#else
#define FTD2XX_CALL
#endif

FTD2XX_EXPORT unsigned long FTD2XX_CALL FT_GetLibraryVersion(unsigned long* version) {
  if (version != nullptr) *version = 0x00030200;
  return 0;
}

/* A library under the device library's name built for the other Windows
   architecture (32-bit beside a 64-bit program, 64-bit beside a 32-bit
   one): what a program of the wrong package meets next to the maker's
   library. It is never loaded, so one exported function is enough. */
__declspec(dllexport) int QMX42R_GetNumberOfDevices(int* count) {
  *count = 0;
  return 0;
}

// A library for the library-search tests on Windows. Built once as the real
// thing (beside the test program) and, with QMX42R_PLANTED, as the planted
// copies left in the current working folder: those announce that their code
// ran, which is the harm a planted library does.
#include <windows.h>

#ifdef QMX42R_PLANTED
BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) ::SetEnvironmentVariableW(L"QMX42R_PLANTED_CODE_RAN", L"1");
  return TRUE;
}
#endif

extern "C" __declspec(dllexport) int qmx42r_search_probe() {
#ifdef QMX42R_PLANTED
  return 2;
#else
  return 1;
#endif
}

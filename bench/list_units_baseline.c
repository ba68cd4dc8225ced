/* The least a program can do to list the attached QMX42R units: load the
 * device library by its bare file name and ask it. `qmx42r list` is timed
 * against this (bench/cli_list_speed.sh). */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

typedef int32_t (*count_fn)(int32_t*);
typedef int32_t (*serial_fn)(int32_t, int32_t*);

int main(void) {
  void* library = dlopen("libQMX42R.so", RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "%s\n", dlerror());
    return 4;
  }
  void* countSymbol = dlsym(library, "QMX42R_GetNumberOfDevices");
  void* serialSymbol = dlsym(library, "QMX42R_GetSerialNumber");
  if (countSymbol == NULL || serialSymbol == NULL) return 4;
  count_fn count;
  serial_fn serial;
  memcpy(&count, &countSymbol, sizeof count);
  memcpy(&serial, &serialSymbol, sizeof serial);
  int32_t n = 0;
  if (count(&n) != 0) return 1;
  for (int32_t i = 0; i < n; ++i) {
    int32_t s = 0;
    if (serial(i, &s) != 0) return 1;
    printf("%d\n", (int)s);
  }
  dlclose(library);
  return 0;
}

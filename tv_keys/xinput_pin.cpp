#include "tv_keys/xinput_pin.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <initializer_list>
#endif

namespace ondrix {

void keepXInputLoaded() {
#ifdef _WIN32
  // The names SDL tries, in its order; only the one it loaded is found.
  for (const wchar_t* name : {L"XInput1_4.dll", L"XInput1_3.dll", L"XInput9_1_0.dll"}) {
    HMODULE module = nullptr;
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN, name, &module)) return;
  }
#endif
}

}  // namespace ondrix

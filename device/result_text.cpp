#include "device/result_text.h"

#include <array>

namespace qmx {

std::string ResultText(std::int32_t code) {
  static constexpr std::array<const char*, 9> kTexts = {
      "正常終了しました",              // 0 success
      "デバイスＩＤが無効です",        // 1 invalid device ID
      "デバイスが見つかりません",      // 2 no such device
      "デバイスをオープンできません",  // 3 cannot open
      "その他のエラーが発生しました",  // 4 other error
      "通信エラーが発生しました",      // 5 communication
      "パラメータが無効です",          // 6 bad parameter
      "実行エラーが発生しました",      // 7 execution
      "メモリエラーが発生しました",    // 8 memory
  };
  const auto index = static_cast<std::uint32_t>(code);
  if (index < kTexts.size()) return kTexts[index];
  return "未定義のエラーが発生しました";
}

}  // namespace qmx

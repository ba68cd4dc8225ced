/*
 * Checks the lookup from a result code to its message: codes 0 to 8 each have a text of their own,
 * while 9, -1 and both ends of the 32-bit range give the undefined-error text.
 */
#include "device/result_text.h"

#include <gtest/gtest.h>

#include <climits>

namespace qmx {
namespace {

TEST(ResultText, EveryCodeHasItsMessage) {
  const struct {
    std::int32_t code;
    const char* text;
  } rows[] = {
      {0, "正常終了しました"},
      {1, "デバイスＩＤが無効です"},
      {2, "デバイスが見つかりません"},
      {3, "デバイスをオープンできません"},
      {4, "その他のエラーが発生しました"},
      {5, "通信エラーが発生しました"},
      {6, "パラメータが無効です"},
      {7, "実行エラーが発生しました"},
      {8, "メモリエラーが発生しました"},
      {9, "未定義のエラーが発生しました"},
      {-1, "未定義のエラーが発生しました"},
      {INT32_MIN, "未定義のエラーが発生しました"},
      {INT32_MAX, "未定義のエラーが発生しました"},
  };
  for (const auto& row : rows) EXPECT_EQ(ResultText(row.code), row.text) << "code " << row.code;
}

}  // namespace
}  // namespace qmx

#include "util/area_import.h"

#include <gtest/gtest.h>

namespace zk {
namespace {

TEST(ImportGroupLetterTest, NinthCharacterOfTheParameter) {
  struct Row {
    const char* param;  // upper case, without "/" or "-"
    int letter;
  } rows[] = {
      {"IMPORT", 1},       {"IMPORT:A", 1},
      {"IMPORT:Z", 26},    {"IMPORT:CX", 3},  // only the ninth character counts
      {"IMPORT:[", 26},                       // sorts after Z
      {"IMPORT:\x8E", 26},                    // an accented capital (code page 437)
      {"IMPORT:@", 0},                        // just before A: no letter
      {"IMPORT:2", 0},     {"IMPORT:", 0},
      {"IMPORT=C", 0},     {"IMPORTER", 0},
  };
  for (const Row& row : rows) EXPECT_EQ(ImportGroupLetter(row.param), row.letter) << row.param;
}

}  // namespace
}  // namespace zk

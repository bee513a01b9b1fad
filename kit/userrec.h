// The file test and the caller's record in the BBS user file USERS.DAT.
#pragma once

#include <cstdint>
#include <string_view>

namespace kit {

constexpr int kUserRecordSize = 652;
constexpr int kUserCallDateOffset = 134;  // 9 bytes, MM/DD/YY and a NUL
extern unsigned char UserRecord[kUserRecordSize];

std::int16_t Access(std::string_view name);  // 0 can be opened for reading, else 1
std::int16_t ReadUserRecord();   // 0 read; 1 user file cannot be opened
std::int16_t WriteUserRecord();  // 0 written; 1 user file cannot be opened

}  // namespace kit

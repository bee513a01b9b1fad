// The sysop's console: status lines, shell, eject, chat, drive and directory.
#pragma once

#include <cstdint>
#include <string>

void STATUS(std::int16_t page);  // page 0 user, 2 keys, 4 caller details
void DosShell();
[[noreturn]] void EjectCaller();
void DOCHAT();
void ChatChar(std::int16_t ch);
void WRAPWORD();
std::string CurrentDrive();      // "C:"
std::string CurrentDirectory();  // "C:\DOORS\VELM"; empty when unreadable
void ChangeDirectory(const std::string& path);

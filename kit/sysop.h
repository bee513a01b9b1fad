// The sysop's console: status lines, shell, eject, chat, drive and directory.
#pragma once

#include <cstdint>
#include <string>

namespace kit {

// Installs the sysop's hot keys for GetKey and forgets any chat (a new run, a test).
void StartSysopConsole();
void ShowStatus(std::int16_t page);  // page 0 user, 2 keys, 4 caller details
void DosShell();
[[noreturn]] void EjectCaller();
void DoChat();
void ChatChar(std::int16_t ch);
void WrapWord();
std::string CurrentDrive();      // "C:"
std::string CurrentDirectory();  // "C:\DOORS\VELM"; empty when unreadable
void ChangeDirectory(const std::string& path);

}  // namespace kit

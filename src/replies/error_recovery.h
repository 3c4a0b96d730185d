// Controller errors ("EF" lines) and the report-and-recover operation.
#pragma once

#include <string>

void handle_error_reply(const std::wstring& line);
void MyShowError(const std::wstring& text);
void MyShowError(int string_id);

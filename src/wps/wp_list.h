// The controller's stored work-piece systems: the name list and the last
// system read.
#pragma once

#include <deque>
#include <string>

#include "veltra/transform.h"

void AddToWPList(const std::wstring& line);
void LoadWpStorage(const std::wstring& line);

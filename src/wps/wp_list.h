// The controller's stored work-piece systems: the name list and the last
// system read.
#pragma once

#include <deque>
#include <string>

#include "veltra/transform.h"

void AddToWPList(const std::wstring& line);
// Ends a listing that was arriving (its rest belongs to a dropped line);
// true when one was.
bool end_wp_listing_arriving();
void LoadWpStorage(const std::wstring& line);

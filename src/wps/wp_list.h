// The controller's stored work-piece systems: the name list and the last
// system read.
#pragma once

#include <deque>
#include <string>

#include "veltra/transform.h"

// Random access: the host reads the names by index (custom command 151).
extern std::deque<std::wstring> wp_system_names;
extern bool wp_list_receiving;
extern CTransform wp_transform;
extern int wp_loaded;

void AddToWPList(const std::wstring& line);
// Ends a listing that was arriving (its rest belongs to a dropped line);
// true when one was.
bool end_wp_listing_arriving();
void LoadWpStorage(const std::wstring& line);

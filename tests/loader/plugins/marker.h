#pragma once
// Appends event to this test library's marker file (see marker.cpp).
void Mark(const char* event);

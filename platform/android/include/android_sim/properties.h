#pragma once
// Test controls of the system properties.

#include <string>
#include <vector>

namespace android_sim {

void setProperty(const std::string &key, const std::string &value);
// Unsets every property and forgets the reads.
void clearProperties();
// The keys asked for with property_get, in order.
std::vector<std::string> propertyReads();

}  // namespace android_sim

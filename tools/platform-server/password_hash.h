#pragma once
// Salted, stretched password hashes ("pbkdf2_sha256$<iterations>$<salt hex>$<hash hex>").
#include <string>

namespace zg::tools {

std::string hashPassword(const std::string& password, int iterations);
bool verifyPassword(const std::string& password, const std::string& stored);

} // namespace zg::tools

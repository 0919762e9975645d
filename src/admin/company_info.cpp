/*
 * Writes the company name and web address to the system table with one bound statement, in a
 * session opened for that call.
 */
#include "company_info.h"

#include "store/session.h"
#include "store/tables.h"

namespace users {

bool storeCompanyInfo(const std::string& companyName, const std::string& url) {
    store::Session session;
    if (!session.open()) return false;
    return session
        .execBound("update " + std::string(store::kSystemTable) + " set CompanyName=?,URL=?",
                   {companyName, url})
        .has_value();
}

}  // namespace users

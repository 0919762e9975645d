/*
 * Reads and writes plans and their markers as database rows, and holds the rules for plan input.
 * Each statement function first runs the two create statements, then its own; numbers are joined
 * into the SQL as digits, while names and paths go in as bound values. The rule functions work
 * only on their arguments and a PlanMap in memory. No insert or update calls them, so refusing bad
 * input and picking a free id have to happen before the write.
 */
#include "plan_store.h"

#include "platform/gbk.h"
#include "store/schema.h"
#include "store/session.h"
#include "store/tables.h"

#include <string>

namespace station::plans {

namespace {

// Because the terminator counts, the checks refuse with >=: 127 two-byte characters are 254 bytes
// and pass, 128 are 256 bytes and do not.
constexpr std::size_t kTextLimit = 256;  // bytes the columns take, the terminator included

// This runs again before every access, so both create statements must accept tables that exist
// already. Their results are dropped here; the caller's own statement tells whether the access
// worked.
void createPlanTables(store::Session& s) {
    s.exec(store::schema::createPlaneTable());
    s.exec(store::schema::createPlaneDeviceTable());
}

// Gives the name as a std::string, because + cannot join a string literal to a plain char pointer.
std::string table(const char* name) { return std::string(name); }

}  // namespace

PlanMap loadPlans(store::Session& s) {
    PlanMap out;
    createPlanTables(s);
    store::Result r = s.query("SeLECT * from " + table(store::kPlaneTable));
    for (const store::Row& row : r.rows) {
        Plan p{row.toInt(store::plane_col::PlaneID), row.text(store::plane_col::PlaneName),
               row.text(store::plane_col::PlanePath)};
        // Keyed by id, so the map runs in ascending id order, which nextPlanId() and planNamed()
        // rely on. Of two rows with one id the later would win.
        out[p.id] = p;
    }
    return out;
}

bool insertPlan(store::Session& s, const Plan& plan) {
    createPlanTables(s);
    return s
        .execBound(
            "insert into " + table(store::kPlaneTable) + " (PlaneID,PlaneName,PlanePath) values (?,?,?)",
            {plan.id, plan.name, plan.path})
        .has_value();
}

bool updatePlan(store::Session& s, const Plan& plan) {
    createPlanTables(s);
    // Values bind to the question marks in order, so the id comes last here, unlike in
    // insertPlan().
    return s
        .execBound("update " + table(store::kPlaneTable) + " set PlaneName=?,PlanePath=? where PlaneID=?",
                   {plan.name, plan.path, plan.id})
        .has_value();
}

bool deletePlan(store::Session& s, int planId) {
    createPlanTables(s);
    // Both deletes run whatever the first one returns, and true needs both to have worked.
    bool markers =
        s.exec("delete from " + table(store::kPlaneDeviceTable) + " where PlaneID=" + std::to_string(planId));
    bool plan =
        s.exec("delete from " + table(store::kPlaneTable) + " where PlaneID=" + std::to_string(planId));
    return markers && plan;
}

std::vector<MarkerRow> loadMarkers(store::Session& s, int planId) {
    std::vector<MarkerRow> out;
    createPlanTables(s);
    store::Result r = s.query("select * from " + table(store::kPlaneDeviceTable) +
                              " where PlaneID=" + std::to_string(planId));
    namespace c = store::plane_dev_col;
    for (const store::Row& row : r.rows)
        out.push_back({row.toInt(c::DevID), row.text(c::DevName), row.toInt(c::x), row.toInt(c::y),
                       row.toInt(c::PlaneID)});
    return out;
}

bool insertMarker(store::Session& s, const MarkerRow& m) {
    createPlanTables(s);
    return s
        .execBound("insert into " + table(store::kPlaneDeviceTable) +
                       " (DevID,DevName,x,y,PlaneID) values (?,?,?,?,?)",
                   {m.devId, m.devName, m.x, m.y, m.planId})
        .has_value();
}

bool moveMarker(store::Session& s, int devId, int x, int y) {
    createPlanTables(s);
    // DevID alone finds the row, with no plan id, since a device is on one plan at most.
    return s.exec("update " + table(store::kPlaneDeviceTable) + " set x=" + std::to_string(x) +
                  ",y=" + std::to_string(y) + " where DevID=" + std::to_string(devId));
}

bool removeMarker(store::Session& s, int devId) {
    createPlanTables(s);
    return s.exec("delete from " + table(store::kPlaneDeviceTable) + " where DevID=" + std::to_string(devId));
}

// The last key of the ordered map is the largest. Ids 1, 2 and 5 give 6: gaps are not refilled,
// but the highest id is used again once its plan is gone.
int nextPlanId(const PlanMap& plans) { return plans.empty() ? 1 : plans.rbegin()->first + 1; }

// One match, name or path, is enough. A plan being edited passes its own id so that it does not
// clash with itself; ids start at 1, so the default 0 leaves out no plan.
bool duplicatePlan(const PlanMap& plans, const std::string& name, const std::string& path, int exceptId) {
    for (const auto& [id, p] : plans)
        if (id != exceptId && (p.name == name || p.path == path)) return true;
    return false;
}

std::optional<Plan> planNamed(const PlanMap& plans, const std::string& name) {
    for (const auto& [id, p] : plans)
        if (p.name == name) return p;
    return std::nullopt;
}

std::optional<std::string> checkNewPlan(const std::string& name, const std::string& path) {
    if (name.empty()) return "平面名称不能为空!";
    if (platform::gbkLength(name) >= kTextLimit) return "平面名称太长！";
    if (path.empty()) return "请输入平面存放的目录!";
    if (platform::gbkLength(path) >= kTextLimit) return "平面目录太长!";
    return std::nullopt;
}

std::optional<std::string> checkChangedPlan(const std::string& name, const std::string& path) {
    if (name.empty() || path.empty()) return "平台名称或者存放目录不能为空!";
    if (platform::gbkLength(name) >= kTextLimit || platform::gbkLength(path) >= kTextLimit)
        return "平台名称或者存放目录字符长度不能超过128个字符!";
    return std::nullopt;
}

}  // namespace station::plans

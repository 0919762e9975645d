// The floor plans' rows and rules, apart from any widget: plans in
// ClemvorPlane, device markers in ClemvorPlaneDev (DevID = line id x 1000 +
// device number, one plan per device), the input checks of the plan dialogs,
// the duplicate rule and the id of a new plan. Names and paths always reach
// the server as bound parameters.
//
//   store::Session s;
//   if (s.open()) plans = plans::loadPlans(s);
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace store {
class Session;
}

namespace station::plans {

struct Plan {
    int id = 0;  // PlaneID, 1-based
    std::string name;
    std::string path;  // the picture file (BMP, PNG or JPEG)
    friend bool operator==(const Plan&, const Plan&) = default;
};
using PlanMap = std::map<int, Plan>;

struct MarkerRow {
    int devId = 0;
    std::string devName;
    int x = 0, y = 0;  // pixels from the top left of the plan picture
    int planId = 0;
    friend bool operator==(const MarkerRow&, const MarkerRow&) = default;
};

// ---- statements, in an open session (each creates its table first) ----
PlanMap loadPlans(store::Session& s);
bool insertPlan(store::Session& s, const Plan& plan);
// Name and path of the plan's row (by PlaneID).
bool updatePlan(store::Session& s, const Plan& plan);
// The plan's markers, then the plan.
bool deletePlan(store::Session& s, int planId);
std::vector<MarkerRow> loadMarkers(store::Session& s, int planId);
// Fails (false) for a device that is on a plan already: DevID is the key.
bool insertMarker(store::Session& s, const MarkerRow& marker);
bool moveMarker(store::Session& s, int devId, int x, int y);
bool removeMarker(store::Session& s, int devId);

// ---- rules ----
// Largest id + 1; 1 for the first plan.
int nextPlanId(const PlanMap& plans);
// A plan other than `exceptId` with the same name or the same picture path.
bool duplicatePlan(const PlanMap& plans, const std::string& name, const std::string& path, int exceptId = 0);
// The first plan with this name.
std::optional<Plan> planNamed(const PlanMap& plans, const std::string& name);

// What "确认添加" and "确认修改" refuse (the text to show with a warning),
// or nothing when the input may go. Lengths count GBK bytes.
std::optional<std::string> checkNewPlan(const std::string& name, const std::string& path);
std::optional<std::string> checkChangedPlan(const std::string& name, const std::string& path);

inline constexpr const char* kNoPlanToEditText = "请选择要修改的平面!";
inline constexpr const char* kNoPlanToDeleteText = "请选择要删除的平台!";
inline constexpr const char* kDeletePlanQuestionFormat = "确定要删除“%1”平面图吗?";
inline constexpr const char* kNoPlanForDeviceText = "请选择要添加设备的平面!";
inline constexpr const char* kNoDeviceChosenText = "请选择要添加的设备!";

}  // namespace station::plans

/*
 * Moves an instance towards a goal one step at a time, and records paths by running those same
 * steps until they arrive or give up. FreeAt is the single placement test behind both planners. A
 * step writes position and direction straight into the instance, so the path methods hold a
 * KeepPlace that puts them back on whichever return they leave by. The potential steps also read
 * s_settings, which is shared by all instances.
 */
#include "room/motion/mp_planning.h"

#include <cmath>

#include "room/collision/placement.h"
#include "world/instance/instance.h"
#include "world/instance/instance_iterator.h"
#include "world/path/path.h"

namespace {

constexpr float kDegToRad = 0.017453292f;
constexpr float kRadToDeg = 57.295776f;

struct PotentialSettings {
    float maxRotation = 30.0f;
    float rotationStep = 10.0f;
    float ahead = 3.0f;
    bool onSpot = true;
};
PotentialSettings s_settings;

bool FreeAt(CInstance* self, int32_t target, bool checkAll, float x, float y) {
    if (target == TARGET_ALL) return checkAll ? PlaceEmpty(self, x, y) : PlaceFree(self, x, y);
    return !PlaceMeeting(self, target, x, y);
}

float AtLeastOne(float v) { return v >= 1.0f ? v : 1.0f; }

// Brings an angle into one turn: fmod keeps the sign, so -30 stays -30 and becomes 330, while 750
// becomes 30.
float Normalise(float d) {
    d = std::fmod(d, 360.0f);
    if (d < 0.0f) d += 360.0f;
    return d;
}

// Remembers an instance's position and direction and puts them back.
class KeepPlace {
public:
    explicit KeepPlace(CInstance* self) : m_self(self), m_x(self->i_x), m_y(self->i_y), m_direction(self->i_direction) {}
    ~KeepPlace() {
        m_self->SetPosition(m_x, m_y);
        m_self->SetDirection(m_direction);
    }
    KeepPlace(const KeepPlace&) = delete;
    KeepPlace& operator=(const KeepPlace&) = delete;

private:
    CInstance* m_self;
    float m_x, m_y, m_direction;
};

void StartPath(CPath* path) {
    path->Clear();
    path->SetKind(0);
    path->SetClosed(false);
}

}  // namespace

// atan2 with y pointing down grows clockwise, so the sign is turned to get counter-clockwise
// degrees: from (0, 0) to (10, 10) it gives 45 and the result is 315; to (10, -10) it gives -45
// and the result is 45. Equal points give 0.
float MpPointDirection(float x1, float y1, float x2, float y2) {
    const float dx = x2 - x1, dy = y2 - y1;
    if (dx == 0.0f) return dy > 0.0f ? 270.0f : (dy < 0.0f ? 90.0f : 0.0f);
    const float a = std::atan2(dy, dx) * kRadToDeg;
    return a > 0.0f ? 360.0f - a : -a;
}

void MpPotentialSettings(float maxRotation, float rotationStep, float ahead, bool onSpot) {
    s_settings.maxRotation = AtLeastOne(maxRotation);
    s_settings.rotationStep = AtLeastOne(rotationStep);
    s_settings.ahead = AtLeastOne(ahead);
    s_settings.onSpot = onSpot;
}

bool MpLinearStep(CInstance* self, int32_t target, bool checkAll, float xg, float yg, float step) {
    const float x = self->i_x, y = self->i_y;
    if (x == xg && y == yg) return true;
    const float dx = xg - x, dy = yg - y;
    const float d = std::sqrt(dx * dx + dy * dy);
    float nx = xg, ny = yg;
    bool reached = true;
    // Written as a negation so that a distance that is not a number takes this branch too and
    // reaches the isnan test below. From (0, 0) to (30, 40) with step 10, d is 50 and the move is
    // (6, 8).
    if (!(d <= step)) {
        nx = x + dx * (step / d);
        ny = y + dy * (step / d);
        reached = false;
    }
    // A goal, position or step that is not a number (an infinite goal's step
    // is none either) is never reached, and the instance stays put.
    if (std::isnan(nx) || std::isnan(ny)) return false;
    // When blocked the instance stays, but a goal within one step still counts as reached, so
    // MpLinearPath then ends with success.
    if (!FreeAt(self, target, checkAll, nx, ny)) return reached;
    self->SetDirection(MpPointDirection(x, y, nx, ny));
    self->SetPosition(nx, ny);
    return reached;
}

bool MpLinearPath(CInstance* self, CPath* path, int32_t target, bool checkAll, float xg, float yg, float step) {
    // A zero step would never move and a negative one would lead away from the goal; one that is
    // not a number fails here too.
    if (path == nullptr || !(step > 0.0f)) return false;
    KeepPlace keep(self);
    // From here on the path's old points are gone, even when the search fails.
    StartPath(path);
    for (;;) {
        path->AddPoint(self->i_x, self->i_y, 100.0f);
        const float px = self->i_x, py = self->i_y;
        if (MpLinearStep(self, target, checkAll, xg, yg, step)) {
            path->AddPoint(xg, yg, 100.0f);
            return true;
        }
        // (a position that is not a number never equals itself: no step
        // leaves it either)
        if ((self->i_x == px && self->i_y == py) || std::isnan(px) || std::isnan(py)) return false;
    }
}

bool MpPotentialTryDirection(CInstance* self, int32_t target, bool checkAll, float direction, float step) {
    float turn = std::fabs(Normalise(self->i_direction) - Normalise(direction));
    // Takes the shorter way round: from 350 to 10 the difference is 340, so the turn is 20.
    if (turn > 180.0f) turn = 360.0f - turn;
    if (s_settings.maxRotation < turn) return false;
    // The sine is negated because y points down: direction 90 gives (0, -1), which is up.
    const float ux = std::cos(direction * kDegToRad), uy = -std::sin(direction * kDegToRad);
    const float x = self->i_x, y = self->i_y;
    const float ahead = s_settings.ahead * step;
    // Two places must be free: the look-ahead point (12 pixels away for ahead 3 and step 4), then
    // the landing point. The stretch between them is not tested.
    if (!FreeAt(self, target, checkAll, x + ux * ahead, y + uy * ahead)) return false;
    const float nx = x + ux * step, ny = y + uy * step;
    if (!FreeAt(self, target, checkAll, nx, ny)) return false;
    self->SetDirection(direction);
    self->SetPosition(nx, ny);
    return true;
}

bool MpPotentialStep(CInstance* self, int32_t target, bool checkAll, float xg, float yg, float step) {
    const float x = self->i_x, y = self->i_y;
    if (x == xg && y == yg) return true;
    const float dx = xg - x, dy = yg - y;
    const float d = std::sqrt(dx * dx + dy * dy);
    // Not a number: never reached, and no jump to the goal past the step.
    if (std::isnan(d) || std::isnan(step)) return false;
    if (d > step) {
        const float t = MpPointDirection(x, y, xg, yg);
        const float rot = s_settings.rotationStep;
        // Fans out from the goal direction: with a rotation step of 10 the offsets are 0, then 10
        // to 170 on each side, minus first. The first that works has moved the instance, hence the
        // return.
        for (int32_t k = 0; static_cast<float>(k) * rot < 180.0f; ++k) {
            const float off = static_cast<float>(k) * rot;
            if (MpPotentialTryDirection(self, target, checkAll, t - off, step)) return false;
            if (MpPotentialTryDirection(self, target, checkAll, t + off, step)) return false;
        }
        // With every direction refused, turning in place brings other directions within the
        // rotation limit for the next step.
        if (s_settings.onSpot) self->SetDirection(self->i_direction + s_settings.maxRotation);
        return false;
    }
    if (!FreeAt(self, target, checkAll, xg, yg)) return true;
    self->SetDirection(MpPointDirection(x, y, xg, yg));
    self->SetPosition(xg, yg);
    return true;
}

bool MpPotentialPath(CInstance* self, CPath* path, int32_t target, bool checkAll, float xg, float yg, float step,
                     float factor) {
    if (!(step > 0.0f) || path == nullptr || !(factor >= 1.0f)) return false;
    const float dx = xg - self->i_x, dy = yg - self->i_y;
    const float distance = std::sqrt(dx * dx + dy * dy);
    // A goal or position that is not a number or is infinite is never
    // reached: the search would only end when the steps stop moving.
    if (!std::isfinite(distance)) return false;
    // The longest path accepted: a goal 100 away with factor 4 allows 400.
    const float limit = distance * factor;
    KeepPlace keep(self);
    StartPath(path);
    path->AddPoint(self->i_x, self->i_y, 100.0f);
    // The length summed as the path sums its straight pieces, point by
    // point: asking the path for it after each point walked them all again.
    float lastX = self->i_x, lastY = self->i_y, length = 0.0f;
    float previous = length;
    int32_t stalls = 0;
    while (!MpPotentialStep(self, target, checkAll, xg, yg, step)) {
        if (path->AddPoint(self->i_x, self->i_y, 100.0f) < 0) return false;
        const float sx = self->i_x - lastX, sy = self->i_y - lastY;
        length += std::sqrt(sx * sx + sy * sy);
        lastX = self->i_x;
        lastY = self->i_y;
        if (length > limit) return false;
        if (length != previous) {
            // Turning in place adds no length, so up to 100 such steps in a row are allowed; the
            // next one gives up. Any movement restarts the count.
            stalls = 0;
        } else if (++stalls > 100) {
            return false;
        }
        previous = length;
    }
    path->AddPoint(xg, yg, 100.0f);
    return true;
}

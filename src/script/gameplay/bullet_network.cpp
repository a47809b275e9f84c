/*
 * Flies projectiles and carries their effects between machines. Launch only sends a message;
 * OnInstanceMessage checks it and AddBullet then fills a slot of a fixed array, one for the main
 * projectile and one for each extra pellet. UpdateAll moves the live records by one frame, tests
 * walls before characters, and hands each ended record to Finish before its slot is reused. Every
 * machine that handles the launch flies its own copy, but damage, explosions, dropped arrows and
 * hit reports come from the copy for which IsAuthoritative holds.
 */
#include "script/gameplay/bullet_network.h"
#include "script/gameplay/projectile_trace.h"

#include <cmath>
#include <cstring>

#include "platform/log.h"
#include "script/gameplay/world_item_manager.h"
#include "script/object_descriptor.h"
#include "script/object_descriptor_manager.h"

namespace {

CBulletNetworkManager* g_pBulletManager = nullptr;

// The sender of the message being read: the peer being read is a buffer
// slot, the checks name the machine in it (on a host the other machine,
// number 1, may sit in slot 0).
int32_t ReadingMachine(const Network::CNetworkContext& p_rContext)
{
    // kPeerNone means that no peer's message is being read; the checks then treat the message as
    // this machine's own and skip the tests on the sender.
    return p_rContext.m_nReadingPeer == Network::kPeerNone ? Network::kPeerNone
                                                            : p_rContext.GetSlotPeerId(p_rContext.m_nReadingPeer);
}

bool g_bLaunchTrace = false;

constexpr float kSixDegrees = 0.10471976f;
constexpr int32_t kAmmoArrow = 18;
constexpr int32_t kAmmoHomemade = 19;
constexpr int32_t kWeaponFlamethrower = 11;

SVector3 Add(const SVector3& a, const SVector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
SVector3 Sub(const SVector3& a, const SVector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
SVector3 Scale(const SVector3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float Length(const SVector3& a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
float Dot(const SVector3& a, const SVector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
SVector3 Normalised(const SVector3& a)
{
    // A zero vector comes back unchanged instead of being divided by zero, so callers may get a
    // direction of length 0.
    const float l = Length(a);
    return l > 0.0f ? Scale(a, 1.0f / l) : a;
}
SVector3 Lerp(const SVector3& a, const SVector3& b, float t) { return Add(a, Scale(Sub(b, a), t)); }

// Rotation of v about a unit axis by an angle (Rodrigues).
SVector3 Rotate(const SVector3& v, const SVector3& axis, float angle)
{
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    const SVector3 cross{axis.y * v.z - axis.z * v.y, axis.z * v.x - axis.x * v.z, axis.x * v.y - axis.y * v.x};
    return Add(Add(Scale(v, c), Scale(cross, s)), Scale(axis, Dot(axis, v) * (1.0f - c)));
}

// Turns a velocity about the vertical axis, then about the horizontal axis
// (dz, 0, -dx) of the new direction.
SVector3 Deflect(const SVector3& v, float yaw, float pitch)
{
    // The yaw must come first, since the pitch axis is taken from the turned direction. A positive
    // pitch lowers the path: (1, 0, 0) has the side axis (0, 0, -1) and turns towards -y. A
    // vertical velocity has no side axis and keeps its direction without a pitch. Speed is
    // unchanged by both turns.
    SVector3 r = Rotate(v, {0.0f, 1.0f, 0.0f}, yaw);
    const SVector3 d = Normalised(r);
    const SVector3 side = Normalised(SVector3{d.z, 0.0f, -d.x});
    if (Length(side) > 0.0f) r = Rotate(r, side, pitch);
    return r;
}

void ToArray(const SVector3& v, float* p) { p[0] = v.x; p[1] = v.y; p[2] = v.z; }
SVector3 FromArray(const float* p) { return {p[0], p[1], p[2]}; }

// Orientation with d as first axis, the horizontal side (-dz, 0, dx) as
// third and their cross product as second (rows of a rotation matrix).
void QuaternionFromAxes(const SVector3& d, float* q)
{
    // Expects d at unit length. For d = (1, 0, 0) the side is (0, 0, 1) and the cross product (0,
    // 1, 0), which makes the identity matrix: the trace is 3, s is 4, and the result is (0, 0, 0,
    // 1), with the scalar part in q[3].
    SVector3 c = Normalised(SVector3{-d.z, 0.0f, d.x});
    const SVector3 b{c.y * d.z - c.z * d.y, c.z * d.x - c.x * d.z, c.x * d.y - c.y * d.x};
    const float m[3][3] = {{d.x, d.y, d.z}, {b.x, b.y, b.z}, {c.x, c.y, c.z}};
    const float fTrace = m[0][0] + m[1][1] + m[2][2];
    // The branches pick a large component to compute first, because s is the divisor for the other
    // three and would come close to zero if the trace branch were used for half turns.
    if (fTrace > 0.0f) {
        const float s = std::sqrt(fTrace + 1.0f) * 2.0f;
        q[3] = 0.25f * s;
        q[0] = (m[1][2] - m[2][1]) / s;
        q[1] = (m[2][0] - m[0][2]) / s;
        q[2] = (m[0][1] - m[1][0]) / s;
    } else if (m[0][0] > m[1][1] && m[0][0] > m[2][2]) {
        const float s = std::sqrt(1.0f + m[0][0] - m[1][1] - m[2][2]) * 2.0f;
        q[3] = (m[1][2] - m[2][1]) / s;
        q[0] = 0.25f * s;
        q[1] = (m[1][0] + m[0][1]) / s;
        q[2] = (m[2][0] + m[0][2]) / s;
    } else if (m[1][1] > m[2][2]) {
        const float s = std::sqrt(1.0f + m[1][1] - m[0][0] - m[2][2]) * 2.0f;
        q[3] = (m[2][0] - m[0][2]) / s;
        q[0] = (m[1][0] + m[0][1]) / s;
        q[1] = 0.25f * s;
        q[2] = (m[2][1] + m[1][2]) / s;
    } else {
        const float s = std::sqrt(1.0f + m[2][2] - m[0][0] - m[1][1]) * 2.0f;
        q[3] = (m[0][1] - m[1][0]) / s;
        q[0] = (m[2][0] + m[0][2]) / s;
        q[1] = (m[2][1] + m[1][2]) / s;
        q[2] = 0.25f * s;
    }
}

// NaN slips through plain range comparisons, so message vectors go through this test before they
// are used.
bool FiniteVector(const float* p) { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); }

// Segment against an upright cylinder (centre, radius, height).
bool SegmentCrossesCylinder(const SVector3& a, const SVector3& b, const SVector3& centre, float radius, float height)
{
    // The centre is at half height, not at the feet: y 100 with height 180 covers 10 to 190.
    // Callers that hold a ground point must raise it first.
    const float fBottom = centre.y - height * 0.5f;
    const float fTop = centre.y + height * 0.5f;
    // Closest approach in the horizontal plane, then the height there.
    const float dx = b.x - a.x;
    const float dz = b.z - a.z;
    const float fLen2 = dx * dx + dz * dz;
    float t = 0.0f;
    // Fraction of the segment that lies nearest the axis, seen from above. A vertical segment has
    // no horizontal length and keeps 0, which is right as all its points share one horizontal
    // position.
    if (fLen2 > 0.0f) t = ((centre.x - a.x) * dx + (centre.z - a.z) * dz) / fLen2;
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    const SVector3 p = Lerp(a, b, t);
    const float ex = p.x - centre.x;
    const float ez = p.z - centre.z;
    if (ex * ex + ez * ez > radius * radius) return false;
    if (p.y >= fBottom && p.y <= fTop) return true;
    // A steep segment may enter through a cap: test the ends of the chord.
    const float half = radius * radius - (ex * ex + ez * ez);
    // Turns half the chord through the circle into a fraction of the segment. With radius 50 and a
    // closest approach of 30, the half chord is 40; on a segment with a horizontal length of 400
    // that is 0.1 either side of t.
    const float dt = fLen2 > 0.0f ? std::sqrt(half / fLen2) : 1.0f;
    for (float s : {t - dt, t + dt}) {
        const float sc = s < 0.0f ? 0.0f : (s > 1.0f ? 1.0f : s);
        const float y = a.y + (b.y - a.y) * sc;
        if (y >= fBottom && y <= fTop) return true;
    }
    return (a.y < fBottom) != (b.y < fBottom) || (a.y > fTop) != (b.y > fTop);
}

}  // namespace

const SObjectDescriptor* GetCatalogueItem(int32_t p_nItem)
{
    return g_pObjectDescriptorManager ? g_pObjectDescriptorManager->GetDescriptor(p_nItem) : nullptr;
}

// --- Payloads ---------------------------------------------------------------------

SBulletLaunchMsg::SBulletLaunchMsg()
{
    // Sender and receiver both build the message from this list, so a change of order or size here
    // has to reach every machine in the game at once.
    AddField(m_afPosition, sizeof(m_afPosition));
    AddField(m_afVelocity, sizeof(m_afVelocity));
    AddField(&m_bCounted, 1);
    AddField(&m_bSpread, 1);
    AddField(&m_bIncendiary, 1);
    AddField(&m_nShooter, 4);
    AddField(&m_fLifetime, 4);
    AddField(&m_nWeapon, 4);
    AddField(&m_nAmmo, 4);
    AddField(&m_fDamageFactor, 4);
    AddField(&m_nExtraPellets, 4);
    AddField(m_afVisualPosition, sizeof(m_afVisualPosition));
    AddField(m_afVisualVelocity, sizeof(m_afVisualVelocity));
}

SBulletExplodeMsg::SBulletExplodeMsg()
{
    AddField(m_afPoint, sizeof(m_afPoint));
    AddField(&m_nShooter, 4);
    AddField(&m_fDamage, 4);
    AddField(&m_nTarget, 4);
}

SSegmentMsg::SSegmentMsg()
{
    AddField(m_afPoint, sizeof(m_afPoint));
    AddField(m_afDirection, sizeof(m_afDirection));
}

SSegmentIdMsg::SSegmentIdMsg()
{
    AddField(m_afPoint, sizeof(m_afPoint));
    AddField(m_afVelocity, sizeof(m_afVelocity));
    AddField(&m_nId, 2);
}

SBulletHitReportMsg::SBulletHitReportMsg()
{
    AddField(&m_fShare, 4);
    AddField(&m_nCharactersHit, 4);
}

// --- Manager -------------------------------------------------------------------------

CBulletNetworkManager::CBulletNetworkManager(IBulletWorld* p_pWorld) : m_pWorld(p_pWorld), m_pContext(&Network::GetContext())
{
    // The manager built last is the one Get returns.
    g_pBulletManager = this;
}

CBulletNetworkManager::~CBulletNetworkManager()
{
    // Nothing is printed for a single loss, since AddBullet already reported the first one; this
    // line gives the total once there were more.
    if (m_nDroppedBullets > 1) LogPrint("BulletNetwork : %d projectiles perdus, table pleine", m_nDroppedBullets);
    // Cleared only while it still points here, so that destroying an older manager does not unhook
    // a newer one.
    if (g_pBulletManager == this) g_pBulletManager = nullptr;
}

void SetProjectileLaunchTrace(bool p_bOn)
{
    g_bLaunchTrace = p_bOn;
}

CBulletNetworkManager* CBulletNetworkManager::Get()
{
    return g_pBulletManager;
}

void CBulletNetworkManager::Launch(const SBulletLaunch& p_rLaunch, int32_t p_nExtraPellets)
{
    SBulletLaunchMsg Msg;
    ToArray(p_rLaunch.m_vPosition, Msg.m_afPosition);
    ToArray(p_rLaunch.m_vVelocity, Msg.m_afVelocity);
    ToArray(p_rLaunch.m_vVisualPosition, Msg.m_afVisualPosition);
    ToArray(p_rLaunch.m_vVisualVelocity, Msg.m_afVisualVelocity);
    Msg.m_bCounted = p_rLaunch.m_bCounted;
    Msg.m_bSpread = p_rLaunch.m_bSpread;
    Msg.m_bIncendiary = p_rLaunch.m_bIncendiary;
    // The shooter travels under a name both machines understand; the receiver turns it back with
    // ShooterFromPeers. Without a world the id is sent as it is.
    Msg.m_nShooter = m_pWorld ? m_pWorld->NameShooterForPeers(p_rLaunch.m_nShooter) : p_rLaunch.m_nShooter;
    Msg.m_fLifetime = p_rLaunch.m_fLifetime;
    Msg.m_nWeapon = p_rLaunch.m_nWeapon;
    Msg.m_nAmmo = p_rLaunch.m_nAmmo;
    Msg.m_fDamageFactor = p_rLaunch.m_fDamageFactor;
    // A count of zero or less is not copied, so the message keeps its initial value.
    if (p_nExtraPellets >= 1) Msg.m_nExtraPellets = p_nExtraPellets;
    SendInstanceMessage(GetInstanceRef(), e_MsgLaunch, &Msg);
}

void CBulletNetworkManager::OnInstanceMessage(uint16_t p_nType, const void* p_pData, int32_t p_nSize)
{
    if (!p_pData || p_nSize < 0) return;
    const uint32_t nSize = static_cast<uint32_t>(p_nSize);
    switch (p_nType) {
    case e_MsgLaunch: {
        SBulletLaunchMsg Msg;
        // What a peer sends is checked before it steers any loop or lookup;
        // its shooter is first turned into this machine's character.
        const bool bRead = Msg.Unpack(p_pData, nSize);
        // Kept from before the translation below, because the trace must print the shooter as both
        // machines name it.
        const int32_t nSharedShooter = Msg.m_nShooter;
        if (bRead && m_pWorld) Msg.m_nShooter = m_pWorld->ShooterFromPeers(Msg.m_nShooter);
        const char* szRefusal = bRead ? CheckLaunch(Msg, ReadingMachine(*m_pContext)) : "truncated";
        // A refusal drops the whole message: it is counted and reported, and no record is added.
        if (szRefusal) {
            ++m_nRefusedLaunches;
            m_pContext->ReportDrop("projectile launch refused: %s (pellets %d, weapon %d, ammunition %d, shooter %d)",
                                   szRefusal, Msg.m_nExtraPellets, Msg.m_nWeapon, Msg.m_nAmmo, Msg.m_nShooter);
            return;
        }
        if (g_bLaunchTrace) {
            // The shooter as both machines name it, so that their lines match.
            const int32_t nFrom = ReadingMachine(*m_pContext);
            LogPrint("Projectile trace: launch by %x, weapon %d, ammunition %d, pellets %d, at (%.2f, %.2f, %.2f), %s %d\n",
                     unsigned(nSharedShooter), Msg.m_nWeapon, Msg.m_nAmmo, Msg.m_nExtraPellets,
                     double(Msg.m_afPosition[0]), double(Msg.m_afPosition[1]), double(Msg.m_afPosition[2]),
                     nFrom == Network::kPeerNone ? "fired here by machine" : "sent by machine",
                     nFrom == Network::kPeerNone ? int(m_pContext->m_nLocalPeerId) : int(nFrom));
        }
        SBulletLaunch Launch;
        Launch.m_vPosition = FromArray(Msg.m_afPosition);
        Launch.m_vVelocity = FromArray(Msg.m_afVelocity);
        Launch.m_vVisualPosition = FromArray(Msg.m_afVisualPosition);
        Launch.m_vVisualVelocity = FromArray(Msg.m_afVisualVelocity);
        Launch.m_bCounted = Msg.m_bCounted;
        Launch.m_bSpread = Msg.m_bSpread;
        Launch.m_bIncendiary = Msg.m_bIncendiary;
        Launch.m_nShooter = Msg.m_nShooter;
        Launch.m_fLifetime = Msg.m_fLifetime;
        Launch.m_nWeapon = Msg.m_nWeapon;
        Launch.m_nAmmo = Msg.m_nAmmo;
        Launch.m_fDamageFactor = Msg.m_fDamageFactor;
        const int32_t nPellets = Msg.m_nExtraPellets;
        // The main projectile and its pellets share one shot equally: 7 extra pellets give 1/8 =
        // 0.125 each. CheckLaunch has already refused negative counts, so the divisor is at least
        // 1.
        Launch.m_fShare = 1.0f / static_cast<float>(nPellets + 1);
        const SObjectDescriptor* pWeapon = Launch.m_nWeapon >= 0 ? m_pWorld->GetItem(Launch.m_nWeapon) : nullptr;
        const float fSpreadAngle = pWeapon ? pWeapon->m_fDispersionAngle : 0.0f;
        const bool bWeaponSpreads = pWeapon && pWeapon->m_fDispersionAngle > 0.0f;
        if (Launch.m_bSpread && bWeaponSpreads) {
            // Half the dispersion angle, in radians: 10 degrees give about 0.087, that is 5
            // degrees to each side. A RandomUnit of 0 yields -h, 0.5 no yaw at all, and 1 yields
            // +h.
            const float h = fSpreadAngle * 0.5f * 6.2831855f / 360.0f;
            const float yaw = -h + 2.0f * h * m_pWorld->RandomUnit();
            const float pitch = -kSixDegrees + 2.0f * kSixDegrees * m_pWorld->RandomUnit();
            Launch.m_vVelocity = Deflect(Launch.m_vVelocity, yaw, pitch);
            // The drawn path must follow the deflected one, so the visual velocity from the
            // message is replaced as well.
            Launch.m_vVisualVelocity = Launch.m_vVelocity;
        }
        AddBullet(Launch);
        if (nPellets >= 1) {
            SBulletLaunch Pellet = Launch;
            // Pellets are not counted: they add nothing to the number of characters hit, carry no
            // critical mark in their damage and get a single breaking try in AmmoBreaks.
            Pellet.m_bCounted = 0;
            const float u = fSpreadAngle * 0.5f * 6.2831855f / 360.0f;
            // The fan is cut into nPellets slots, and each pellet may stray by 70 % of a slot to
            // either side. With a dispersion of 20 degrees and 4 pellets, the slots are 5 degrees
            // wide, the base angles are -10, -5, 0 and 5, and the stray is up to 3.5 degrees.
            const float j = (2.0f * u / static_cast<float>(nPellets)) * 0.7f;
            // Taken from the message again, because the velocity in Launch may already carry the
            // main projectile's own deflection, which would shift the whole fan.
            const SVector3 vVelocity = FromArray(Msg.m_afVelocity);
            for (int32_t i = 0; i < nPellets; ++i) {
                const float yaw = 2.0f * u * static_cast<float>(i) / static_cast<float>(nPellets) - u +
                                  (-j + 2.0f * j * m_pWorld->RandomUnit());
                const float pitch = -kSixDegrees + 2.0f * kSixDegrees * m_pWorld->RandomUnit();
                SVector3 v = Deflect(vVelocity, yaw, pitch);
                // Spreads the pellets along the path as well: a RandomUnit of 0 keeps the launch
                // speed, 0.5 makes it 1.25 times as fast.
                v = Scale(v, 1.0f + 0.5f * m_pWorld->RandomUnit());
                Pellet.m_vVelocity = v;
                Pellet.m_vVisualVelocity = v;
                AddBullet(Pellet);
            }
        }
        break;
    }
    case e_MsgExplode: {
        SBulletExplodeMsg Msg;
        const bool bRead = Msg.Unpack(p_pData, nSize);
        // Has to come before CheckExplosion, which looks the shooter up among this machine's
        // characters.
        if (bRead && m_pWorld) Msg.m_nShooter = m_pWorld->ShooterFromPeers(Msg.m_nShooter);
        const char* szRefusal = bRead ? CheckExplosion(Msg, ReadingMachine(*m_pContext)) : "truncated";
        if (szRefusal) {
            ++m_nRefusedExplosions;
            m_pContext->ReportDrop("explosion refused: %s (shooter %d, damage %g, target %d)", szRefusal, Msg.m_nShooter,
                                   static_cast<double>(Msg.m_fDamage), Msg.m_nTarget);
            return;
        }
        m_pWorld->ExplodeAt(FromArray(Msg.m_afPoint), Msg.m_nShooter, Msg.m_fDamage, Msg.m_nTarget);
        break;
    }
    case e_MsgSparks: {
        SSegmentMsg Msg;
        // Sparks are display only, so a bad message is dropped without a count or a report.
        if (!Msg.Unpack(p_pData, nSize) || !FiniteVector(Msg.m_afPoint) || !FiniteVector(Msg.m_afDirection)) return;
        m_pWorld->SpawnImpactSparks(FromArray(Msg.m_afPoint), FromArray(Msg.m_afDirection));
        break;
    }
    case e_MsgGlance: {
        SSegmentIdMsg Msg;
        Msg.Unpack(p_pData, nSize);   // decoded and dropped
        break;
    }
    default:
        break;
    }
}

const char* CBulletNetworkManager::CheckLaunch(const SBulletLaunchMsg& p_rMsg, int32_t p_nSender)
{
    // Only peers numbered above the host are rate limited; the host and this machine's own
    // launches are not. The two bounds also keep the index into the array valid.
    if (p_nSender > Network::kPeerHost && p_nSender < Network::kMaxPeerCount) {
        SPeerLaunches& rRate = m_aPeerLaunches[p_nSender];
        const float fNow = m_pContext->m_Clock.m_fTime;
        // A peer's first launch, or one that comes a second or more after the window began, starts
        // a new window.
        if (!rRate.m_bOpen || !(fNow - rRate.m_fWindowStart < 1.0f)) {
            rRate.m_bOpen = true;
            rRate.m_fWindowStart = fNow;
            rRate.m_nInWindow = 0;
        }
        // Counts messages, not pellets, and includes the present one: the limit itself still
        // passes and the next launch is refused. As this test comes first, launches refused
        // further down use up the allowance too.
        if (++rRate.m_nInWindow > kMaxPeerLaunchesPerSecond) return "more launches in one second than any weapon fires";
    }
    // This bounds the pellet loop in OnInstanceMessage and keeps its share divisor positive.
    if (p_rMsg.m_nExtraPellets < 0 || p_rMsg.m_nExtraPellets > kMaxExtraPellets) return "pellet count out of range";
    // -1 stands for "no item" and passes; any other id needs a world that knows it.
    const bool bItems = (p_rMsg.m_nWeapon == -1 || (m_pWorld && m_pWorld->GetItem(p_rMsg.m_nWeapon))) &&
                        (p_rMsg.m_nAmmo == -1 || (m_pWorld && m_pWorld->GetItem(p_rMsg.m_nAmmo)));
    if (!bItems) return "item not in the catalogue";
    // The lifetime is not in this list because its range test below is written as a negated
    // "inside the range", which NaN fails too.
    if (!FiniteVector(p_rMsg.m_afPosition) || !FiniteVector(p_rMsg.m_afVelocity) ||
        !FiniteVector(p_rMsg.m_afVisualPosition) || !FiniteVector(p_rMsg.m_afVisualVelocity) ||
        !std::isfinite(p_rMsg.m_fDamageFactor))
        return "a number is not finite";
    // A record that never ends would hold its slot for good.
    if (!(p_rMsg.m_fLifetime >= 0.0f && p_rMsg.m_fLifetime <= kMaxLifetime)) return "lifetime out of range";
    // Components so large that their squares overflow give an infinite length, which this
    // comparison refuses as well.
    if (Length(FromArray(p_rMsg.m_afVelocity)) > kMaxSpeed || Length(FromArray(p_rMsg.m_afVisualVelocity)) > kMaxSpeed)
        return "speed out of range";
    // A shooter this machine knows may only be named by the machine that runs it.
    if (p_nSender != Network::kPeerNone && p_rMsg.m_nShooter != -1 && m_pWorld &&
        m_pWorld->FindCharacter(p_rMsg.m_nShooter) && !SenderHasAuthority(p_rMsg.m_nShooter, p_nSender))
        return "the sender does not run the shooter";
    return nullptr;
}

const char* CBulletNetworkManager::CheckExplosion(const SBulletExplodeMsg& p_rMsg, int32_t p_nSender)
{
    // Must stay ahead of the damage range test: NaN is neither below zero nor above the limit and
    // would pass it.
    if (!FiniteVector(p_rMsg.m_afPoint) || !std::isfinite(p_rMsg.m_fDamage)) return "a number is not finite";
    if (p_rMsg.m_fDamage < 0.0f || p_rMsg.m_fDamage > kMaxExplosionDamage) return "damage out of range";
    if (p_rMsg.m_nTarget < -1 || p_rMsg.m_nTarget > 0xFFFFFF) return "target id out of range";
    // Consequences come from the machine with authority over the shooter only.
    if (p_nSender != Network::kPeerNone && !SenderHasAuthority(p_rMsg.m_nShooter, p_nSender))
        return "the sender has no authority over the shooter";
    return nullptr;
}

bool CBulletNetworkManager::SenderHasAuthority(int32_t p_nShooter, int32_t p_nSender)
{
    // No shooter, or one this machine cannot find, gives no authority. CheckExplosion therefore
    // refuses a peer's explosion with an unknown shooter, while CheckLaunch asks only about
    // shooters it can find and lets the others fly.
    IBulletCharacter* pShooter = p_nShooter != -1 && m_pWorld ? m_pWorld->FindCharacter(p_nShooter) : nullptr;
    if (!pShooter) return false;
    // A player character belongs to the machine that owns it (with two
    // machines, the other one when it is not ours); the rest is run by the host.
    if (pShooter->GetCategory() == 1) return !pShooter->IsLocallyOwned();
    return p_nSender == Network::kPeerHost;
}

void CBulletNetworkManager::AddBullet(const SBulletLaunch& p_rLaunch)
{
    if (m_nCount >= kMaxBullets) {
        // Once a level: a peer's burst must not fill the log.
        if (m_nDroppedBullets++ == 0) ErrorBoxAndLog("trop de BulletNetwork, augmentez la taille");
        return;
    }
    SBulletNetwork& r = m_aBullets[m_nCount];
    // The slot may still hold an ended projectile, so its hit set, flags and first target have to
    // be cleared before the new values go in.
    r = SBulletNetwork();
    r.m_nVariant = m_pWorld->RandomInt(3);
    r.m_Trail.m_fFlashDelay = 0.15f * m_pWorld->RandomUnit();
    r.m_Trail.m_nFlashRotation = m_pWorld->RandomInt(512);
    r.m_Trail.m_fFlashSize = 20.0f + 15.0f * m_pWorld->RandomUnit();
    r.m_Launch = p_rLaunch;
    r.m_vPosition = p_rLaunch.m_vPosition;
    IBulletCharacter* pShooter = p_rLaunch.m_nShooter != -1 ? m_pWorld->FindCharacter(p_rLaunch.m_nShooter) : nullptr;
    // Remembered at launch, so that PassesFilter still knows the kind after the shooter can no
    // longer be found.
    r.m_nShooterKind = pShooter ? pShooter->GetKind() : -1;
    const SVector3 d = Normalised(p_rLaunch.m_vVelocity);
    // Looks for the first wall ahead to learn how far the projectile may be drawn. The 10000 here
    // and the one below must stay equal, since the hit comes back as a fraction of this length.
    const SBulletCollision Hit = m_pWorld->CollideSegment(p_rLaunch.m_vPosition, Add(p_rLaunch.m_vPosition, Scale(d, 10000.0f)));
    // The drawn projectile starts elsewhere than the simulated one, so that offset is taken off. A
    // hit at fraction 0.05 is 500 away; with the two starts 30 apart, 470 is left. Update stops
    // drawing once this is used up.
    if (Hit.m_bHit)
        r.m_fVisualRange = 10000.0f * Hit.m_fFraction - Length(Sub(p_rLaunch.m_vPosition, p_rLaunch.m_vVisualPosition));
    else
        r.m_fVisualRange = 1000000.0f;
    // Needs the launch, position and shooter kind set above, as PassesFilter reads them.
    FindFirstTarget(r);
    ++m_nCount;
}

void CBulletNetworkManager::FindFirstTarget(SBulletNetwork& p_rBullet)
{
    const SVector3 d = Normalised(p_rBullet.m_Launch.m_vVelocity);
    // Walls are not looked at here: Update tests them on every step before the target can be
    // reached, so a target behind a wall is found but not hit.
    const SVector3 vEnd = Add(p_rBullet.m_vPosition, Scale(d, 9000000.0f));
    float fBest = 0.0f;
    for (int32_t i = 0; i < m_pWorld->GetActiveCharacterCount(); ++i) {
        IBulletCharacter* pCharacter = m_pWorld->GetActiveCharacter(i);
        if (!pCharacter || !PassesFilter(p_rBullet, pCharacter)) continue;
        if (pCharacter->RayTestHitShapes(p_rBullet.m_vPosition, vEnd) <= 0.0f) continue;
        // Measured to the character's position and not to the point where the ray meets its
        // shapes; this is the distance Update counts down.
        const float fDistance = Length(Sub(pCharacter->GetPosition(), p_rBullet.m_vPosition));
        // fBest means nothing until a target exists, so the first candidate is taken whatever its
        // distance.
        if (!p_rBullet.m_pFirstTarget || fDistance < fBest) {
            p_rBullet.m_pFirstTarget = pCharacter;
            fBest = fDistance;
        }
    }
    if (p_rBullet.m_pFirstTarget) p_rBullet.m_fTargetDistance = fBest;
}

void CBulletNetworkManager::UpdateAll()
{
    for (int32_t i = 0; i < m_nCount;) {
        // Finish needs the record, so it runs before the last one is copied over it. The index
        // then stays put: with three records and the first one ended, record 2 moves to slot 0 and
        // still gets its step this frame. Order in the array is not kept.
        if (Update(m_aBullets[i])) {
            Finish(m_aBullets[i]);
            m_aBullets[i] = m_aBullets[m_nCount - 1];
            --m_nCount;
        } else {
            ++i;
        }
    }
}

bool CBulletNetworkManager::IsAuthoritative(const SBulletNetwork& p_rBullet)
{
    IBulletCharacter* pShooter =
        p_rBullet.m_Launch.m_nShooter != -1 ? m_pWorld->FindCharacter(p_rBullet.m_Launch.m_nShooter) : nullptr;
    // Without a shooter that can be found, no machine is authoritative: the projectile still flies
    // and is drawn but causes no damage, drop or report.
    if (!pShooter) return false;
    // The host runs every character that is not a player: only it sends
    // their shots' consequences, so that they are applied once.
    if (pShooter->GetCategory() != 1)
        return m_pContext->m_nLocalPeerId == Network::kPeerNone || m_pContext->m_nLocalPeerId == Network::kPeerHost;
    return pShooter->IsLocallyOwned();
}

bool CBulletNetworkManager::IsIncendiary(const SBulletNetwork& p_rBullet)
{
    // Rain is read at each call, not stored at launch, so a projectile can lose its fire in
    // flight. It overrides both the ammunition's flag and the one in the launch.
    if (m_pWorld->GetRainLevel() > 0.5f) return false;
    const SObjectDescriptor* pAmmo = p_rBullet.m_Launch.m_nAmmo >= 0 ? m_pWorld->GetItem(p_rBullet.m_Launch.m_nAmmo) : nullptr;
    return (pAmmo && pAmmo->m_bIncendiary) || p_rBullet.m_Launch.m_bIncendiary;
}

bool CBulletNetworkManager::IsExplosive(const SBulletNetwork& p_rBullet)
{
    const SObjectDescriptor* pAmmo = p_rBullet.m_Launch.m_nAmmo >= 0 ? m_pWorld->GetItem(p_rBullet.m_Launch.m_nAmmo) : nullptr;
    return pAmmo && pAmmo->m_bExplosive;
}

bool CBulletNetworkManager::IsPiercing(const SBulletNetwork& p_rBullet)
{
    const SObjectDescriptor* pWeapon =
        p_rBullet.m_Launch.m_nWeapon >= 0 ? m_pWorld->GetItem(p_rBullet.m_Launch.m_nWeapon) : nullptr;
    return pWeapon && pWeapon->m_bPiercingAmmo;
}

bool CBulletNetworkManager::AmmoBreaks(const SBulletNetwork& p_rBullet)
{
    const SObjectDescriptor* pAmmo = p_rBullet.m_Launch.m_nAmmo >= 0 ? m_pWorld->GetItem(p_rBullet.m_Launch.m_nAmmo) : nullptr;
    if (!pAmmo) return false;
    // RegisterUse is not a const method, while the world hands out const entries, hence the cast.
    // The entry belongs to the item and not to this projectile, so ask once per impact, not as a
    // harmless query.
    SObjectDescriptor* pEntry = const_cast<SObjectDescriptor*>(pAmmo);
    // A counted projectile gets up to three chances to break, a pellet one; the first break ends
    // the loop.
    const int nTries = p_rBullet.m_Launch.m_bCounted ? 3 : 1;
    for (int i = 0; i < nTries; ++i) {
        if (pEntry->RegisterUse(p_rBullet.m_Launch.m_nShooter)) return true;
    }
    return false;
}

bool CBulletNetworkManager::PassesFilter(const SBulletNetwork& p_rBullet, IBulletCharacter* p_pCharacter)
{
    if (p_pCharacter->IsDead() || p_pCharacter->IsOutOfPlay()) return false;
    // A projectile passes its own shooter, even when it starts inside the shooter's shapes.
    if (p_pCharacter->GetInstanceId() == p_rBullet.m_Launch.m_nShooter) return false;
    const int32_t nShooterKind = p_rBullet.m_nShooterKind;
    // Invisible characters are skipped except for shooters of kind 33. The same shooters also
    // spare kinds 3 and 33 below.
    if (!p_pCharacter->IsVisible() && nShooterKind != 33) return false;
    const int32_t nKind = p_pCharacter->GetKind();
    if (nKind == 13 || nKind == 19) return false;
    // Characters already struck are passed over, so a piercing projectile damages each of them
    // once while they are in the set. -1 marks an empty entry.
    for (int32_t nId : p_rBullet.m_anHitSet) {
        if (nId != -1 && nId == p_pCharacter->GetInstanceId()) return false;
    }
    if (nShooterKind == 19 && nKind == 3) return false;
    if (nShooterKind == 33 && (nKind == 3 || nKind == 33)) return false;
    return true;
}

bool CBulletNetworkManager::Update(SBulletNetwork& p_rBullet)
{
    const float fFrame = m_pWorld->GetFrameTime();
    SBulletLaunch& rLaunch = p_rBullet.m_Launch;
    p_rBullet.m_fAge += fFrame;
    // Tested before any movement: a projectile that runs out of time takes no last step and
    // strikes nothing, and a lifetime of 0 ends on the first update.
    if (rLaunch.m_fLifetime <= p_rBullet.m_fAge) return true;

    const SObjectDescriptor* pWeapon = rLaunch.m_nWeapon >= 0 ? m_pWorld->GetItem(rLaunch.m_nWeapon) : nullptr;
    const SObjectDescriptor* pAmmo = rLaunch.m_nAmmo >= 0 ? m_pWorld->GetItem(rLaunch.m_nAmmo) : nullptr;
    const int32_t nAmmoType = pAmmo ? pAmmo->m_nType : -1;
    // Only flamethrower shots are pulled down; the others fly straight. A frame of 0.05 s takes 30
    // off the vertical speed. Both velocities change by the same amount so that the drawn path
    // keeps following the simulated one.
    if (pWeapon && pWeapon->m_nType == kWeaponFlamethrower) {
        rLaunch.m_vVelocity.y -= 600.0f * fFrame;
        rLaunch.m_vVisualVelocity.y -= 600.0f * fFrame;
    }
    SVector3 vNext = Add(p_rBullet.m_vPosition, Scale(rLaunch.m_vVelocity, fFrame));
    SVector3 vNextVisual = Add(rLaunch.m_vVisualPosition, Scale(rLaunch.m_vVisualVelocity, fFrame));
    p_rBullet.m_fVisualRange -= Length(Sub(vNextVisual, rLaunch.m_vVisualPosition));
    p_rBullet.m_bStuck = 0;
    const SBulletCollision Hit = m_pWorld->CollideSegment(p_rBullet.m_vPosition, vNext);
    // Projectiles from shooters of kind 33 go on through instances of kind 56 as if nothing were
    // hit.
    const bool bBarricadePass = p_rBullet.m_nShooterKind == 33 && Hit.m_bHit && Hit.m_nInstance != -1 && Hit.m_nKind == 56;
    if (Hit.m_bHit && !bBarricadePass) {
        // Both paths are cut at the same fraction, so the drawn projectile ends its step together
        // with the simulated one.
        vNext = Lerp(p_rBullet.m_vPosition, vNext, Hit.m_fFraction);
        vNextVisual = Lerp(rLaunch.m_vVisualPosition, vNextVisual, Hit.m_fFraction);
        const bool bAuthoritative = IsAuthoritative(p_rBullet);
        // This exit comes before the stuck and hit flags are set, so Finish neither drops an item
        // nor sends a report for an explosive that strikes a wall.
        if (IsExplosive(p_rBullet)) {
            // Set before FillDamage, which copies the position into the damage record.
            p_rBullet.m_vPosition = vNext;
            SNetMsgDamage Damage;
            FillDamage(p_rBullet, &Damage);
            if (bAuthoritative) {
                SBulletExplodeMsg Msg;
                ToArray(vNext, Msg.m_afPoint);
                Msg.m_nShooter = m_pWorld->NameShooterForPeers(rLaunch.m_nShooter);
                Msg.m_fDamage = Damage.m_fDamage;
                Msg.m_nTarget = 0;
                SendInstanceMessage(GetInstanceRef(), e_MsgExplode, &Msg);
            }
            return true;
        }
        // Marks a solid impact; for arrows, Finish uses it to leave the arrow behind or break it.
        p_rBullet.m_bStuck = 1;
        if (nAmmoType == kAmmoArrow) m_pWorld->PlaySound3D(223 + m_pWorld->RandomInt(3), vNext);
        if (nAmmoType == kAmmoHomemade) m_pWorld->PlaySound3D(264 + m_pWorld->RandomInt(3), vNext);
        p_rBullet.m_vPosition = vNext;
        if (Hit.m_nInstance != -1) {
            if (IsIncendiary(p_rBullet) && Hit.m_nKind == 44) {
                if (bAuthoritative) m_pWorld->SendMessage(Hit.m_nInstance, 51, nullptr);
                // Taken back here, so a burning arrow that strikes kind 44 is not left as an item,
                // while the hit flag still makes Finish report it.
                p_rBullet.m_bStuck = 0;
                p_rBullet.m_bHit = 1;
            }
            if (Hit.m_nCategory == 11) {
                // Only the authoritative machine sends the damage: the
                // message reaches both machines already.
                SNetMsgDamage Damage;
                FillDamage(p_rBullet, &Damage);
                // FillDamage takes the critical mark from the counted flag; objects never receive
                // it.
                Damage.m_bCritical = 0;
                if (bAuthoritative) m_pWorld->SendMessage(Hit.m_nInstance, 1, &Damage);
                // Tells Finish to lay an arrow on the ground rather than leave it at the height of
                // the impact.
                p_rBullet.m_bStuckInObject = 1;
                p_rBullet.m_bHit = 1;
            }
        }
        return true;
    }
    // Must run before TestCharacters, which strikes the first target once the count falls below
    // zero. A target 120 away with steps of 50 leaves 70, then 20, then -30, and is hit on the
    // third frame.
    if (p_rBullet.m_pFirstTarget && p_rBullet.m_fTargetDistance > 0.0f)
        p_rBullet.m_fTargetDistance -= Length(Sub(vNext, p_rBullet.m_vPosition));
    // The record still holds the start of the step during this call, so the damage position and
    // the sparks are placed there; it moves to the end of the step afterwards.
    if (TestCharacters(p_rBullet, p_rBullet.m_vPosition, vNext)) {
        p_rBullet.m_bStuck = 0;
        p_rBullet.m_vPosition = vNext;
        rLaunch.m_vVisualPosition = vNextVisual;
        return true;
    }
    p_rBullet.m_vPosition = vNext;
    rLaunch.m_vVisualPosition = vNextVisual;
    // Has to come before Draw, which takes the tracer's position and direction from the trail.
    if (nAmmoType == kAmmoHomemade) StepTrail(p_rBullet.m_Trail, rLaunch.m_vVisualPosition, rLaunch.m_vVisualVelocity);
    if (p_rBullet.m_fVisualRange > 0.0f) Draw(p_rBullet);
    return false;
}

bool CBulletNetworkManager::TestCharacters(SBulletNetwork& p_rBullet, const SVector3& p_rFrom, const SVector3& p_rTo)
{
    const SBulletLaunch& rLaunch = p_rBullet.m_Launch;
    const SObjectDescriptor* pAmmo = rLaunch.m_nAmmo >= 0 ? m_pWorld->GetItem(rLaunch.m_nAmmo) : nullptr;
    const bool bArrow = pAmmo && pAmmo->m_nType == kAmmoArrow;
    for (int32_t i = 0; i < m_pWorld->GetActiveCharacterCount(); ++i) {
        IBulletCharacter* pCharacter = m_pWorld->GetActiveCharacter(i);
        if (!pCharacter || !PassesFilter(p_rBullet, pCharacter)) continue;
        bool bHit = false;
        // The first target was chosen at launch and is struck by distance alone, with no new ray
        // test, so stepping aside does not save it. Until then the other characters are not
        // tested; afterwards each step is ray tested against them. A projectile that found no
        // target at launch therefore strikes no character.
        if (pCharacter == p_rBullet.m_pFirstTarget && p_rBullet.m_fTargetDistance < 0.0f) {
            p_rBullet.m_pFirstTarget = nullptr;
            p_rBullet.m_bTargetReached = 1;
            bHit = true;
        } else if (p_rBullet.m_bTargetReached) {
            bHit = pCharacter->RayTestHitShapes(p_rFrom, p_rTo) > 0.0f;
        }
        if (!bHit) continue;
        // A copy without authority ends at its first hit, even when the weapon pierces; damage is
        // left to the authoritative machine.
        if (!IsAuthoritative(p_rBullet)) return true;
        p_rBullet.m_bHit = 1;
        SNetMsgDamage Damage;
        FillDamage(p_rBullet, &Damage);
        // Replaces the ordinary push by a stronger one with an upward part, sends it to the struck
        // character, then sets off the explosion at that character's position raised by half its
        // height, passing its id as target.
        if (IsExplosive(p_rBullet)) {
            SVector3 vPush = Scale(Normalised(rLaunch.m_vVelocity), 2500.0f);
            vPush.y += 1000.0f;
            Damage.m_vVector1 = vPush;
            Damage.m_nDamageType = 10;
            m_pWorld->SendMessage(pCharacter->GetInstanceId(), 1, &Damage);
            SVector3 vAt = pCharacter->GetPosition();
            vAt.y += pCharacter->GetHeight() * 0.5f;
            m_pWorld->ExplodeAt(vAt, rLaunch.m_nShooter, Damage.m_fDamage, pCharacter->GetInstanceId());
            return true;
        }
        m_pWorld->SendMessage(pCharacter->GetInstanceId(), 1, &Damage);
        // The count goes into the report Finish sends; pellets leave it at 0.
        if (rLaunch.m_bCounted) ++p_rBullet.m_nCharactersHit;
        // The set is a ring of six, so a seventh victim overwrites the first. It is filled after
        // the damage is sent and keeps PassesFilter from offering the same character again on the
        // next step.
        p_rBullet.m_anHitSet[p_rBullet.m_nHitSetNext] = pCharacter->GetInstanceId();
        p_rBullet.m_nHitSetNext = (p_rBullet.m_nHitSetNext + 1) % 6;
        const uint8_t nFlags = pCharacter->GetVisibleFlags();
        // A character of kind 10 stops even a piercing projectile while the matching flag is up:
        // bit 1 for the counted projectile, bit 2 for pellets.
        const bool bBlocking = pCharacter->GetKind() == 10 && (nFlags & (rLaunch.m_bCounted ? 1 : 2)) != 0;
        if (!IsPiercing(p_rBullet)) return true;
        // Other piercing projectiles always fly on, and an arrow does so while someone else stands
        // in its path. The loop then continues, so several characters can be struck in one step.
        // An arrow with nobody ahead ends here.
        if (IsCharacterAhead(p_rBullet, pCharacter) || !bArrow) {
            if (bBlocking) return true;
            continue;
        }
        if (bBlocking) return true;
        const SVector3 d = Normalised(rLaunch.m_vVelocity);
        // Update clears the stuck flag when this returns true, so Finish does not test the same
        // arrow for breaking again or leave it as an item.
        if (AmmoBreaks(p_rBullet)) {
            SSegmentMsg Msg;
            ToArray(p_rBullet.m_vPosition, Msg.m_afPoint);
            ToArray(rLaunch.m_vVelocity, Msg.m_afDirection);
            SendInstanceMessage(GetInstanceRef(), e_MsgSparks, &Msg);
        } else {
            SSegmentIdMsg Msg;
            ToArray(p_rBullet.m_vPosition, Msg.m_afPoint);
            ToArray(Scale(d, 900.0f + 600.0f * m_pWorld->RandomUnit()), Msg.m_afVelocity);
            // The field is two bytes wide, so the item id must fit in 16 bits.
            Msg.m_nId = static_cast<int16_t>(rLaunch.m_nAmmo);
            SendInstanceMessage(GetInstanceRef(), e_MsgGlance, &Msg);
        }
        return true;
    }
    return false;
}

bool CBulletNetworkManager::IsCharacterAhead(const SBulletNetwork& p_rBullet, IBulletCharacter* p_pHit)
{
    const SVector3 d = Normalised(p_rBullet.m_Launch.m_vVelocity);
    // Looks 5000 ahead from the start of the current step.
    const SVector3 vEnd = Add(p_rBullet.m_vPosition, Scale(d, 5000.0f));
    for (int32_t i = 0; i < m_pWorld->GetActiveCharacterCount(); ++i) {
        IBulletCharacter* pCharacter = m_pWorld->GetActiveCharacter(i);
        if (!pCharacter || pCharacter == p_pHit || pCharacter->IsDead() || pCharacter->IsOutOfPlay() ||
            !pCharacter->IsVisible())
            continue;
        // The cylinder test wants the middle of the body, so the ground point is raised by half
        // the height.
        SVector3 vCentre = pCharacter->GetGroundPoint();
        vCentre.y += pCharacter->GetHeight() * 0.5f;
        if (SegmentCrossesCylinder(p_rBullet.m_vPosition, vEnd, vCentre, pCharacter->GetRayRadius(), pCharacter->GetHeight()))
            return true;
    }
    return false;
}

void CBulletNetworkManager::FillDamage(SBulletNetwork& p_rBullet, SNetMsgDamage* p_pDamage)
{
    const SBulletLaunch& rLaunch = p_rBullet.m_Launch;
    SNetMsgDamage& r = *p_pDamage;
    // Stays 0 when there is no weapon, or when a firearm has no known ammunition.
    r.m_fDamage = 0.0f;
    r.m_nId2 = rLaunch.m_nWeapon;
    r.m_nItem = rLaunch.m_nAmmo;
    r.m_bFlag2 = 0;
    const SObjectDescriptor* pWeapon = rLaunch.m_nWeapon >= 0 ? m_pWorld->GetItem(rLaunch.m_nWeapon) : nullptr;
    const SObjectDescriptor* pAmmo = rLaunch.m_nAmmo >= 0 ? m_pWorld->GetItem(rLaunch.m_nAmmo) : nullptr;
    if (pWeapon) {
        if (pWeapon->IsFirearm() && pAmmo) {
            // A firearm scales the damage of its ammunition: 1.5 times 20 gives 30. Other weapons
            // use their own damage. The launch factor is applied to either one further down.
            r.m_fDamage = pWeapon->m_fBulletDamageScale * pAmmo->m_fDamage;
            r.m_bFlag3 = pAmmo->m_bExplosive ? 1 : 0;
            r.m_bFlag4 = pAmmo->m_bPoison ? 1 : 0;
        } else if (!pWeapon->IsFirearm()) {
            r.m_fDamage = pWeapon->m_fDamage;
        }
    }
    // Asked through IsIncendiary, so heavy rain removes this flag as well.
    if (IsIncendiary(p_rBullet)) r.m_bFlag2 = 1;
    r.m_nAttackerId = rLaunch.m_nShooter;
    r.m_bCritical = rLaunch.m_bCounted;
    // Used unless the weapon's type picks another: types 3 to 6 become damage types 4 to 7.
    r.m_nDamageType = 8;
    if (pWeapon) {
        switch (pWeapon->m_nType) {
        case 3: r.m_nDamageType = 4; break;
        case 4: r.m_nDamageType = 5; break;
        case 5: r.m_nDamageType = 6; break;
        case 6: r.m_nDamageType = 7; break;
        default: break;
        }
    }
    r.m_fDamage *= rLaunch.m_fDamageFactor;
    // Only explosives fired by a player character with flag 19 get this extra factor, on top of
    // the launch factor.
    if (IsExplosive(p_rBullet) && rLaunch.m_nShooter != -1) {
        IBulletCharacter* pShooter = m_pWorld->FindCharacter(rLaunch.m_nShooter);
        if (pShooter && pShooter->GetCategory() == 1 && m_pWorld->HasPlayerFlag(rLaunch.m_nShooter, 19))
            r.m_fDamage *= m_pWorld->GetGeneralVar(311);
    }
    r.m_vVector2 = p_rBullet.m_vPosition;
    SVector3 vPush = Normalised(rLaunch.m_vVelocity);
    // Tilts the push a little up or down: a RandomUnit of 0 gives -0.3, 0.5 leaves it level with
    // the flight, and 1 gives 0.3.
    vPush.y += 0.6f * m_pWorld->RandomUnit() - 0.3f;
    r.m_vVector1 = Scale(vPush, 400.0f + 300.0f * m_pWorld->RandomUnit());
}

void CBulletNetworkManager::Finish(SBulletNetwork& p_rBullet)
{
    const SBulletLaunch& rLaunch = p_rBullet.m_Launch;
    const bool bAuthoritative = IsAuthoritative(p_rBullet);
    const SObjectDescriptor* pAmmo = rLaunch.m_nAmmo >= 0 ? m_pWorld->GetItem(rLaunch.m_nAmmo) : nullptr;
    const SVector3 d = Normalised(rLaunch.m_vVelocity);
    // Only an arrow held by a wall or object gets here with the flag set, and only the
    // authoritative machine acts, so one arrow leaves one item.
    if (pAmmo && pAmmo->m_nType == kAmmoArrow && p_rBullet.m_bStuck && bAuthoritative) {
        if (AmmoBreaks(p_rBullet)) {
            SSegmentMsg Msg;
            ToArray(p_rBullet.m_vPosition, Msg.m_afPoint);
            ToArray(d, Msg.m_afDirection);
            SendInstanceMessage(GetInstanceRef(), e_MsgSparks, &Msg);
        } else {
            // The arrow stays where it struck, as a world item.
            SNetMsgAddGameplayElement Drop;
            Drop.m_nItem = rLaunch.m_nAmmo;
            Drop.m_nCount = 1;
            Drop.m_bVisible = Drop.m_bReplaceable = Drop.m_bIndicated = Drop.m_bMultiplayerOnly = 1;
            // Both points are drawn back against the flight, by 40 and 50, so the item does not
            // lie inside what it struck.
            SVector3 vFirst = Sub(p_rBullet.m_vPosition, Scale(d, 40.0f));
            SVector3 vSecond = Sub(p_rBullet.m_vPosition, Scale(d, 50.0f));
            if (p_rBullet.m_bStuckInObject) {
                // An arrow that struck a category 11 object is laid 5 above the ground found
                // beneath it, with both points at the same height.
                vFirst.y = m_pWorld->ProbeGround(vFirst) + 5.0f;
                vSecond.y = vFirst.y;
            }
            ToArray(vFirst, Drop.m_afPosition);
            ToArray(vSecond, Drop.m_afCentre);
            Drop.m_bHasOrientation = 1;
            QuaternionFromAxes(d, Drop.m_afQuaternion);
            m_pWorld->SendToWorldItems(52, &Drop);
        }
    }
    // The hit flag is set by characters, by category 11 objects and by fire on kind 44, so a shot
    // into a bare wall sends nothing. Each record reports for itself: if a main projectile and 7
    // pellets all hit, eight shares of 0.125 add up to one shot.
    if (bAuthoritative && p_rBullet.m_bHit) {
        SBulletHitReportMsg Report;
        Report.m_fShare = rLaunch.m_fShare;
        Report.m_nCharactersHit = p_rBullet.m_nCharactersHit;
        m_pWorld->SendMessage(rLaunch.m_nShooter, 29, &Report);
    }
}

void CBulletNetworkManager::StepTrail(SBulletTrail& p_rTrail, const SVector3& p_rPosition, const SVector3& p_rVelocity)
{
    const float fFrame = m_pWorld->GetFrameTime();
    p_rTrail.m_vPosition = p_rPosition;
    p_rTrail.m_vDirection = Normalised(p_rVelocity);
    p_rTrail.m_fTimeToNextPuff -= fFrame;
    p_rTrail.m_fFlashAge += fFrame;
    // At most one puff starts per frame, whatever the delay.
    if (p_rTrail.m_fTimeToNextPuff <= 0.0f) {
        const int32_t n = p_rTrail.m_nNextPuff;
        p_rTrail.m_afPuffAge[n] = 0.0f;
        p_rTrail.m_anPuffRotation[n] = m_pWorld->RandomInt(512);
        p_rTrail.m_anPuffSprite[n] = 66175 + m_pWorld->RandomInt(2);
        // Three slots are used in turn. With at least 0.05 s between puffs and a life of 0.1 s, a
        // puff has normally ended before its slot comes round again.
        p_rTrail.m_nNextPuff = (n + 1) % 3;
        // Added to the timer, not assigned, so a late frame does not stretch the rhythm: a timer
        // at -0.01 with a new gap of 0.1 waits 0.09.
        p_rTrail.m_fTimeToNextPuff += 0.05f + 0.1f * m_pWorld->RandomUnit();
    }
    for (float& rAge : p_rTrail.m_afPuffAge) {
        // A negative age marks a free slot. A puff started above is aged in this same pass.
        if (rAge >= 0.0f) {
            rAge += fFrame;
            if (rAge >= 0.1f) rAge = -1.0f;
        }
    }
}

float CBulletNetworkManager::GetTracerDarkness(const SVector3& p_rPoint)
{
    // Light from a player wins over the hour of the day.
    if (m_pWorld->IsInPlayerLight(p_rPoint)) return 0.0f;
    const float n = m_pWorld->GetGeneralVar(0);
    const float m = m_pWorld->GetGeneralVar(1);
    const float t = m_pWorld->GetHourOfDay();
    if (t >= n + 1.0f && t <= m - 1.0f) return 0.0f;
    // Fades over two hours centred on each limit. With limits of 6 and 20, the result is 1 until
    // 5, 0.5 at 6 and 0 from 7 to 19, then 0.5 at 20, 0.75 at 20.5 and 1 from 21 on.
    if (t > n - 1.0f && t < n + 1.0f) return 1.0f - (t - (n - 1.0f)) * 0.5f;
    if (t > m - 1.0f && t < m + 1.0f) return (t - (m - 1.0f)) * 0.5f;
    return 1.0f;
}

void CBulletNetworkManager::Draw(SBulletNetwork& p_rBullet)
{
    const SBulletLaunch& rLaunch = p_rBullet.m_Launch;
    const SObjectDescriptor* pAmmo = rLaunch.m_nAmmo >= 0 ? m_pWorld->GetItem(rLaunch.m_nAmmo) : nullptr;
    if (pAmmo && pAmmo->m_nType == kAmmoArrow) {
        // Arrows are drawn from the visual path in the launch data; they have no stepped trail.
        m_pWorld->DrawArrowModel(rLaunch.m_vVisualPosition, rLaunch.m_vVisualVelocity, rLaunch.m_nAmmo);
        return;
    }
    // A tracer that was never stepped (not home-made gun ammunition) shows nothing.
    if (!pAmmo || pAmmo->m_nType != kAmmoHomemade) return;
    m_pWorld->DrawTracer(p_rBullet.m_Trail.m_vPosition, p_rBullet.m_Trail.m_vDirection,
                         GetTracerDarkness(p_rBullet.m_Trail.m_vPosition), p_rBullet.m_Trail.m_afPuffAge);
}

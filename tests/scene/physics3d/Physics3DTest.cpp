/*
 * Checks that the poses of scene nodes and of Bullet objects reach each other in the right
 * direction, at the right moment and in the right space. Small helpers build unit boxes, spheres
 * and an object of an unknown kind, and compare positions. The early tests call a component's sync
 * steps by hand, with no world. The later ones put nodes in a scene, run frames and compare where
 * node and body ended; where that scene has a world, one frame goes by first so that the
 * components have joined it. The test of callbacks steps a world directly, without a scene.
 */
#include "scene/SceneTestSupport.h"

#include "scene/physics3d/Physics3DCollider.h"
#include "scene/physics3d/Physics3DComponent.h"
#include "scene/physics3d/Physics3DConverters.h"
#include "scene/physics3d/Physics3DRigidBody.h"
#include "scene/physics3d/Physics3DShape.h"
#include "scene/physics3d/Physics3DWorld.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace kite;
using namespace kite_test;

namespace {

constexpr float kPi = 3.14159265358979f;

Mat4 translation(const Vec3& at)
{
    Mat4 m;
    Mat4::createTranslation(at.x, at.y, at.z, &m);
    return m;
}

// Reads the position from the physics side, so that a test can compare it with the node's own. The
// matrix is column-major, which puts the translation in elements 12 to 14.
Vec3 origin(const Physics3DObject* object)
{
    const Mat4 m = object->getWorldTransform();
    return Vec3(m.m[12], m.m[13], m.m[14]);
}

::testing::AssertionResult near(const Vec3& actual, const Vec3& expected, float tolerance = 1e-4f)
{
    // Each axis is compared on its own and the limit is inclusive, so a tolerance of 0 asks for
    // exactly equal positions. A NaN makes its comparison false and so counts as a failure.
    if (std::fabs(actual.x - expected.x) <= tolerance && std::fabs(actual.y - expected.y) <= tolerance
        && std::fabs(actual.z - expected.z) <= tolerance) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "(" << actual.x << ", " << actual.y << ", " << actual.z << ") is not ("
                                         << expected.x << ", " << expected.y << ", " << expected.z << ")";
}

Physics3DRigidBody* box(float mass, const Vec3& at, bool disableSleep = false)
{
    Physics3DRigidBodyDes des;
    des.mass = mass;
    des.shape = Physics3DShape::createBox(Vec3(1, 1, 1));
    des.originalTransform = translation(at);
    des.disableSleep = disableSleep;
    return Physics3DRigidBody::create(des);
}

// A sphere of radius 0.5 around the given point. Like box(), it leaves adding the object to a
// world to the caller.
Physics3DCollider* collider(const Vec3& at)
{
    Physics3DColliderDes des;
    des.shape = Physics3DShape::createSphere(0.5f);
    des.originalTransform = translation(at);
    return Physics3DCollider::create(des);
}

// A kind the world knows nothing about; it records any pose it is given.
class OtherObject : public Physics3DObject {
public:
    static OtherObject* create()
    {
        // The constructor is private, so objects are made here and handed to the autorelease pool;
        // callers don't delete them.
        auto* object = new OtherObject();
        object->autorelease();
        return object;
    }
    // Counts the call and drops the pose, so a count of 0 shows that no sync step tried to move
    // the object.
    void setPose(const btTransform&) override { ++poses; }
    int poses = 0;

private:
    OtherObject() : Physics3DObject(PhysicsObjType::UNKNOWN) {}
};

class Physics3DTest : public DirectorTest {};

} // namespace

TEST(Physics3DConvertersTest, MatricesAndVectorsCrossOver)
{
    Mat4 m;
    // A quarter turn about z leaves values near 1 and -1 in m[1] and m[4]. They differ in sign, so
    // a conversion that transposed the basis would fail here, while a symmetric matrix would let
    // it pass.
    Mat4::createRotation(Quaternion(Vec3(0, 0, 1), kPi / 2), &m);
    m.m[12] = 1;
    m.m[13] = 2;
    m.m[14] = 3;
    const btTransform t = convertMat4ToPhysicsTransform(m);
    // Rows of the basis are the matrix's (m0, m4, m8) and so on.
    EXPECT_NEAR(t.getBasis()[0][1], m.m[4], 1e-6f);
    EXPECT_NEAR(t.getBasis()[1][0], m.m[1], 1e-6f);
    EXPECT_TRUE(near(convertPhysicsVectorToVec3(t.getOrigin()), Vec3(1, 2, 3)));
    // The way back is compared over all 16 elements, which covers the bottom row that a
    // btTransform does not store.
    const Mat4 back = convertPhysicsTransformToMat4(t);
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(back.m[i], m.m[i], 1e-6f) << i;
    }
}

// Which side moves, by the flags and the object's kind: the node starts at A, the object at B.
TEST_F(Physics3DTest, SyncFlagsDecideWhichSideMoves)
{
    // The two points differ on each axis, so a result near one cannot be mistaken for the other.
    const Vec3 a(1, 2, 3);
    const Vec3 b(4, 5, 6);
    // One case: the flags and kind to set up, then the positions expected of the node and of the
    // object after both sync steps.
    struct Row {
        unsigned int flags;
        const char* kind;
        Vec3 node;
        Vec3 object;
    };
    // With both flags the result is A on both sides: the step before the simulation carries (1, 2,
    // 3) to the object, and the step after it brings the same point back. The unknown kind stays
    // at the default position although both flags are set, and its node keeps A.
    const Row rows[] = {
        {Physics3DComponent::NONE, "rigid body", a, b},
        {Physics3DComponent::NODE_TO_PHYSICS, "rigid body", a, a},
        {Physics3DComponent::PHYSICS_TO_NODE, "rigid body", b, b},
        {Physics3DComponent::NODE_AND_PHYSICS, "rigid body", a, a},
        {Physics3DComponent::NONE, "collider", a, b},
        {Physics3DComponent::NODE_TO_PHYSICS, "collider", a, a},
        {Physics3DComponent::PHYSICS_TO_NODE, "collider", b, b},
        {Physics3DComponent::NODE_AND_PHYSICS, "collider", a, a},
        {Physics3DComponent::NODE_AND_PHYSICS, "another", a, Vec3()},
    };
    for (const Row& row : rows) {
        const std::string name = std::string(row.kind) + " with flags " + std::to_string(row.flags);
        Physics3DObject* object = nullptr;
        // Stays null for the two real kinds, so the count of poses is looked at just for the
        // unknown one.
        OtherObject* other = nullptr;
        if (std::string(row.kind) == "rigid body") {
            object = box(1, b);
        } else if (std::string(row.kind) == "collider") {
            object = collider(b);
        } else {
            object = other = OtherObject::create();
        }
        Node* node = Node::create();
        node->setPosition3D(a);
        Physics3DComponent* component = Physics3DComponent::create(object);
        component->setSyncFlag(row.flags);
        ASSERT_TRUE(node->addComponent(component));
        // Called in the order a world step needs, with no simulation between them, so whatever
        // moves was moved by syncing. The other way round, a node with both flags would take B
        // before the object could take A.
        component->preSimulate();
        component->postSimulate();
        EXPECT_TRUE(near(node->getPosition3D(), row.node)) << name;
        EXPECT_TRUE(near(origin(object), row.object)) << name;
        if (other) {
            EXPECT_EQ(other->poses, 0) << name;
        }
    }
}

TEST_F(Physics3DTest, ABodyTakesItsNodesPoseWithoutTheScale)
{
    Physics3DRigidBody* body = box(1, Vec3());
    Node* node = Node::create();
    node->setPosition3D(Vec3(1, 2, 3));
    // If the scale leaked into the body, the columns of its basis would have length 2 instead of
    // the 1 checked below.
    node->setScale(2);
    const Quaternion turn(Vec3(0, 1, 0), kPi / 2);
    node->setRotationQuat(turn);
    Physics3DComponent* component = Physics3DComponent::create(body);
    node->addComponent(component);
    // Called directly, so the test depends on neither the sync flags nor a world.
    component->syncNodeToPhysics();

    const btTransform pose = body->getRigidBody()->getWorldTransform();
    for (int column = 0; column < 3; ++column) {
        EXPECT_NEAR(pose.getBasis().getColumn(column).length(), 1.0f, 1e-5f) << column;
    }
    const btQuaternion rotation = pose.getRotation();
    // A quaternion and its negative stand for the same rotation, so the dot product may be 1 or
    // -1; its absolute value is what tells that the rotations agree.
    EXPECT_NEAR(std::fabs(rotation.dot(btQuaternion(turn.x, turn.y, turn.z, turn.w))), 1.0f, 1e-5f);
    EXPECT_TRUE(near(convertPhysicsVectorToVec3(pose.getOrigin()), Vec3(1, 2, 3)));
}

TEST_F(Physics3DTest, ANodeTakesItsBodysPoseWithoutItsParentsTransform)
{
    Node* parent = Node::create();
    // With this parent a child's world position is (10 + 2x, 20 + 2y, 2z). The body at (14, 20, 0)
    // therefore needs a local position of (2, 0, 0), which the checks below confirm from both
    // sides.
    parent->setPosition3D(Vec3(10, 20, 0));
    parent->setScale(2);
    Node* child = Node::create();
    parent->addChild(child);
    Physics3DRigidBody* body = box(1, Vec3(14, 20, 0));
    Physics3DComponent* component = Physics3DComponent::create(body);
    child->addComponent(component);
    component->syncPhysicsToNode();

    EXPECT_TRUE(near(child->getPosition3D(), Vec3(2, 0, 0)));
    const Mat4 world = child->getNodeToWorldTransform();
    EXPECT_TRUE(near(Vec3(world.m[12], world.m[13], world.m[14]), Vec3(14, 20, 0)));
}

// A box dropped onto a static plane comes to rest on it; its node follows after every step,
// and both report the contact.
TEST_F(Physics3DTest, ABoxFallsOntoAPlaneAndItsNodeFollows)
{
    Scene* scene = Scene::create();
    Physics3DWorld* world = Physics3DWorld::create();
    scene->setPhysics3DWorld(world);
    Physics3DRigidBodyDes groundDes;
    // An upward plane through y = 0. It goes into the world directly and has no node or component.
    groundDes.shape = Physics3DShape::createPlane(Vec3(0, 1, 0), 0);
    Physics3DRigidBody* ground = Physics3DRigidBody::create(groundDes);
    world->addPhysics3DObject(ground);

    Physics3DRigidBody* falling = box(1, Vec3(0, 5, 0));
    // Filled through the callback by reference and kept over all the frames, so the last entry
    // describes the box once it has settled.
    std::vector<Physics3DCollisionInfo> contacts;
    falling->setCollisionCallback([&contacts](const Physics3DCollisionInfo& info) { contacts.push_back(info); });
    Node* node = Node::create();
    node->setPosition3D(Vec3(0, 5, 0));
    // The body is not added to the world by hand: its component does that when the node enters the
    // running scene.
    Physics3DComponent* component = Physics3DComponent::create(falling);
    component->setSyncFlag(Physics3DComponent::PHYSICS_TO_NODE);
    node->addComponent(component);
    scene->addChild(node);
    director->runWithScene(scene);
    frames(1);
    ASSERT_EQ(component->getPhysicsWorld(), world) << "it joined the world of the scene it entered";

    frames(20);
    // Checked while the box is on its way, to show that the node follows during the fall and not
    // just at the end.
    EXPECT_LT(node->getPosition3D().y, 5.0f) << "falling";
    EXPECT_TRUE(near(node->getPosition3D(), origin(falling)));
    frames(220);
    // Resting on the plane: half its height above it, within Bullet's collision margin.
    EXPECT_NEAR(origin(falling).y, 0.5f, 0.05f);
    EXPECT_TRUE(near(node->getPosition3D(), origin(falling)));
    // The height alone could be met in passing; a speed near zero shows that the box has come to
    // rest.
    EXPECT_LT(falling->getRigidBody()->getLinearVelocity().length(), 0.05f);

    ASSERT_FALSE(contacts.empty());
    const Physics3DCollisionInfo& last = contacts.back();
    // The pair may be reported in either order, so both are accepted.
    EXPECT_TRUE((last.objA == falling && last.objB == ground) || (last.objA == ground && last.objB == falling));
    ASSERT_FALSE(last.collisionPointList.empty());
    const Physics3DCollisionInfo::CollisionPoint& point = last.collisionPointList.front();
    // The normal points up or down depending on which object is B, so its sign is ignored. The
    // contact height needs no such care, since both surfaces meet near y = 0.
    EXPECT_NEAR(std::fabs(point.worldNormalOnB.y), 1.0f, 1e-3f);
    EXPECT_NEAR(point.worldPositionOnB.y, 0.0f, 0.05f);

    // Taken off the stage, the node leaves the world with its body.
    node->retain();
    // This drops the parent's reference. The retain above keeps the node, and with it the
    // component and the body, alive for the two checks that follow.
    node->removeFromParent();
    EXPECT_EQ(component->getPhysicsWorld(), nullptr);
    EXPECT_EQ(falling->getPhysicsWorld(), nullptr);
    node->release();
}

TEST_F(Physics3DTest, ANodeMovedBeforeTheStepMovesItsBody)
{
    Scene* scene = Scene::create();
    scene->setPhysics3DWorld(Physics3DWorld::create());
    // With mass 0 gravity leaves the body alone, so a change of its position can come just from
    // the node.
    Physics3DRigidBody* body = box(0, Vec3());
    Node* node = Node::create();
    Physics3DComponent* component = Physics3DComponent::create(body);
    component->setSyncFlag(Physics3DComponent::NODE_TO_PHYSICS);
    node->addComponent(component);
    scene->addChild(node);
    director->runWithScene(scene);
    frames(1);
    // Moved after the scene has been entered, so the new position has to travel through the sync
    // before the next step and not through the setup.
    node->setPosition3D(Vec3(3, 4, 5));
    frames(1);
    EXPECT_TRUE(near(origin(body), Vec3(3, 4, 5)));
}

TEST_F(Physics3DTest, ASceneWithoutAWorldStepsNothing)
{
    Scene* scene = Scene::create();
    // Node and body start at different points, so a sync in either direction, or a fall of the
    // body, would show in the checks at the end.
    Physics3DRigidBody* body = box(1, Vec3(4, 5, 6));
    Node* node = Node::create();
    node->setPosition3D(Vec3(1, 2, 3));
    Physics3DComponent* component = Physics3DComponent::create(body);
    node->addComponent(component);
    scene->addChild(node);
    director->runWithScene(scene);
    frames(10);
    EXPECT_EQ(component->getPhysicsWorld(), nullptr);
    EXPECT_TRUE(near(node->getPosition3D(), Vec3(1, 2, 3)));
    EXPECT_TRUE(near(origin(body), Vec3(4, 5, 6)));
}

// Four objects report their contacts after one step, while each one's callback changes the
// world: a removal takes the object's manifolds out of Bullet's array and moves others into
// the gap, yet every contact of the step is still reported; an object taken out hears no
// more, and one put in takes part from the next step. Bodies rest on a static plane; colliders
// overlap a body each, and their contacts come through the ghost pairs.
TEST_F(Physics3DTest, CollisionCallbacksMayTakeObjectsOutAndPutNewOnesIn)
{
    // The first flag picks which objects are listened to, the second whether a callback removes
    // its own object or adds another.
    struct Row {
        const char* name;
        bool colliders;
        bool takesOut;
    };
    const Row rows[] = {
        {"bodies taking themselves out", false, true},
        {"colliders taking themselves out", true, true},
        {"bodies putting new ones in", false, false},
        {"colliders putting new ones in", true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Physics3DWorld* world = Physics3DWorld::create();
        Physics3DRigidBodyDes groundDes;
        groundDes.shape = Physics3DShape::createPlane(Vec3(0, 1, 0), 0);
        world->addPhysics3DObject(Physics3DRigidBody::create(groundDes));
        // A body sunk a little into the plane, or a collider over the top of a body of its own;
        // far enough apart not to touch the others.
        const auto make = [&row, world](float x, float z) -> Physics3DObject* {
            if (!row.colliders) {
                // The centre is at 0.45 and the half height is 0.5, so the box reaches 0.05 below
                // the plane and touches it in the very first step.
                return box(1, Vec3(x, 0.45f, z));
            }
            // The supporting body enters the world here, while the collider is returned for the
            // caller to add. Its top is at 1.0 and the bottom of the sphere at 1.3 - 0.5 = 0.8, an
            // overlap of 0.2. It has no callback, so its contact with the plane is not counted.
            world->addPhysics3DObject(box(1, Vec3(x, 0.5f, z)));
            return collider(Vec3(x, 1.3f, z));
        };
        // Holds k for each report to one of the four first objects and 10 + k for a report to a
        // newcomer, so one list tells who heard what.
        std::vector<int> heard;
        std::vector<Physics3DObject*> touching;
        std::vector<Physics3DObject*> newcomers;
        for (int k = 0; k < 4; ++k) {
            Physics3DObject* object = make(3.0f * k, 0);
            // The index and the pointer are copied because they end with each turn of the loop;
            // the rest is held by reference and lasts until the row is done.
            object->setCollisionCallback([&, k, object](const Physics3DCollisionInfo&) {
                heard.push_back(k);
                if (row.takesOut) {
                    world->removePhysics3DObject(object);
                } else if (std::count(heard.begin(), heard.end(), k) == 1) {
                    // The count of this step's reports limits an object to one newcomer per step.
                    // The newcomer is placed at z = 10, away from the first objects, and its own
                    // callback just records, so it adds nothing further.
                    Physics3DObject* newcomer = make(3.0f * k, 10);
                    newcomer->setCollisionCallback(
                        [&heard, k](const Physics3DCollisionInfo&) { heard.push_back(10 + k); });
                    world->addPhysics3DObject(newcomer);
                    newcomers.push_back(newcomer);
                }
            });
            world->addPhysics3DObject(object);
            touching.push_back(object);
        }

        world->stepSimulate(1.0f / 60);
        // A sorted copy is compared because the order in which contacts are reported is not part
        // of what is tested. Missing, doubled or newcomer entries would all make it differ.
        std::vector<int> once = heard;
        std::sort(once.begin(), once.end());
        EXPECT_EQ(once, (std::vector<int>{0, 1, 2, 3})) << "each contact of the step, once";
        for (Physics3DObject* object : touching) {
            EXPECT_EQ(object->getPhysicsWorld(), row.takesOut ? nullptr : world);
        }
        ASSERT_EQ(newcomers.size(), row.takesOut ? 0u : 4u);

        // Cleared so that the second step is judged alone. This also resets the count in the
        // callbacks, so the first objects add newcomers again, but those would be heard in a third
        // step at the earliest.
        heard.clear();
        world->stepSimulate(1.0f / 60);
        std::sort(heard.begin(), heard.end());
        if (row.takesOut) {
            EXPECT_TRUE(heard.empty());
        } else {
            EXPECT_EQ(heard, (std::vector<int>{0, 1, 2, 3, 10, 11, 12, 13})) << "the newcomers take part";
        }
        // The objects leave before the locals that their callbacks hold by reference go out of
        // scope.
        world->removeAllPhysics3DObjects();
    }
}

// While the world brings its bodies' poses to their nodes, a node that is moved may bring
// another node with a body on the stage or take one off: the one brought on is synchronised
// from the next step, the one taken off not again.
TEST_F(Physics3DTest, ANodeMovedByItsBodyMayBringOthersOnTheStageOrTakeThemOff)
{
    Scene* scene = Scene::create();
    Physics3DWorld* world = Physics3DWorld::create();
    scene->setPhysics3DWorld(world);
    // Gives node and body the same starting point, so the node's position stays exactly there
    // until the first sync after a step.
    const auto falling = [](Node* node, const Vec3& at) {
        node->setPosition3D(at);
        Physics3DComponent* component = Physics3DComponent::create(box(1, at));
        component->setSyncFlag(Physics3DComponent::PHYSICS_TO_NODE);
        node->addComponent(component);
        return component;
    };
    // Its body falls from the start, so the world moves this node in each step, and its hook runs
    // in the middle of the world's loop over the components.
    HookedNode* mover = HookedNode::create();
    falling(mover, Vec3(0, 5, 0));
    scene->addChild(mover);
    // After the mover in the world's list, so that its loop goes on past the change.
    Node* bystander = Node::create();
    falling(bystander, Vec3(-5, 5, 0));
    scene->addChild(bystander);
    director->runWithScene(scene);
    frames(1);

    Node* arriving = Node::create();
    // Held by hand because no parent owns it until the hook adds it during a later frame.
    arriving->retain();
    Physics3DComponent* arrivingComponent = falling(arriving, Vec3(5, 5, 0));
    mover->onMoved = [scene, arriving] { scene->addChild(arriving); };
    frames(1);
    EXPECT_EQ(arrivingComponent->getPhysicsWorld(), world);
    // The tolerance is 0 because a single sync would already have lowered y a little. Joining the
    // world and being synchronised are thus told apart.
    EXPECT_TRUE(near(arriving->getPosition3D(), Vec3(5, 5, 0), 0)) << "it waits for the next step";
    frames(1);
    EXPECT_LT(arriving->getPosition3D().y, 5.0f);
    EXPECT_TRUE(near(arriving->getPosition3D(), origin(arrivingComponent->getPhysics3DObject())));
    arriving->release();

    Node* leaving = Node::create();
    // Keeps the node and its component alive for the checks once the hook has taken it from its
    // only parent.
    leaving->retain();
    Physics3DComponent* leavingComponent = falling(leaving, Vec3(10, 5, 0));
    scene->addChild(leaving);
    frames(1);
    ASSERT_EQ(leavingComponent->getPhysicsWorld(), world);
    mover->onMoved = [leaving] { leaving->removeFromParent(); };
    // Taken just before the frame in which the hook runs. The mover comes earlier in the world's
    // list, so the node is gone before its own turn and must still be at exactly this place.
    const Vec3 lastPlace = leaving->getPosition3D();
    frames(1);
    EXPECT_EQ(leavingComponent->getPhysicsWorld(), nullptr);
    EXPECT_TRUE(near(leaving->getPosition3D(), lastPlace, 0)) << "not synchronised once it left";
    leaving->release();

    // Or take a component out of the world while the node stays.
    Node* dropped = Node::create();
    Physics3DComponent* droppedComponent = falling(dropped, Vec3(15, 5, 0));
    scene->addChild(dropped);
    frames(1);
    ASSERT_EQ(droppedComponent->getPhysicsWorld(), world);
    // The component stays on its node, which stays in the scene; just its tie to the world is cut.
    // No retain is needed here, since the scene goes on owning the node.
    mover->onMoved = [world, droppedComponent] { world->removePhysics3DComponent(droppedComponent); };
    const Vec3 keptPlace = dropped->getPosition3D();
    frames(1);
    EXPECT_EQ(droppedComponent->getPhysicsWorld(), nullptr);
    EXPECT_EQ(droppedComponent->getPhysics3DObject()->getPhysicsWorld(), nullptr) << "its body goes with it";
    EXPECT_TRUE(near(dropped->getPosition3D(), keptPlace, 0)) << "not synchronised once out of the world";
}

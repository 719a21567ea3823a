// The camera status list over a stand-in tree that sorts children on insert
// as the real control does: configuration state plus an event, then the
// whole tree dumped (text, images, item data) against the expected one.
#include "mainwindow/panels/camera_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace {

// Items are plain Node pointers handed out as handles. A node is reachable through roots or its
// parent's children, and those vectors alone decide what Dump, FirstChild and Next can see.
class SortingTree : public CameraListTree {
public:
    struct Node {
        Node* parent = nullptr;
        std::string text;
        int image = 0, selected = 0;
        intptr_t data = 0;
        std::vector<Node*> children;
    };
    // Owns the nodes and never shrinks: Delete and DeleteAll only unlink. A handle a test still
    // holds therefore stays readable through Text or Data after its item has left the tree.
    std::list<std::unique_ptr<Node>> nodes;
    std::vector<Node*> roots;

    Item Insert(Item parent, Item after, const std::string& text, int image, int selectedImage, intptr_t data) override
    {
        nodes.push_back(std::make_unique<Node>());
        Node* n = nodes.back().get();
        n->parent = static_cast<Node*>(parent);
        n->text = text;
        n->image = image;
        n->selected = selectedImage;
        n->data = data;
        std::vector<Node*>& list = n->parent ? n->parent->children : roots;
        // A handle that is not among these siblings, null included, gives end(), and the new node
        // is appended. The check has to come first because end() + 1 is not a valid position.
        auto at = std::find(list.begin(), list.end(), static_cast<Node*>(after));
        list.insert(at == list.end() ? list.end() : at + 1, n);
        if (n->parent)
            std::stable_sort(list.begin(), list.end(), [](Node* a, Node* b) { return a->text < b->text; });
        return n;
    }
    void Delete(Item item) override
    {
        // Taking the node out of its sibling list hides its whole subtree, which is reached only
        // through it. The item must still be listed, because erasing end() is undefined.
        Node* n = static_cast<Node*>(item);
        std::vector<Node*>& list = n->parent ? n->parent->children : roots;
        list.erase(std::find(list.begin(), list.end(), n));
    }
    void DeleteAll() override { roots.clear(); }
    Item FirstChild(Item item) const override
    {
        const Node* n = static_cast<Node*>(item);
        return n->children.empty() ? nullptr : n->children.front();
    }
    Item Next(Item item) const override
    {
        const Node* n = static_cast<Node*>(item);
        const std::vector<Node*>& list = n->parent ? n->parent->children : roots;
        // The item has to be in its sibling list, so a walk must fetch the next item before
        // deleting the current one.
        auto at = std::find(list.begin(), list.end(), n);
        return at + 1 == list.end() ? nullptr : *(at + 1);
    }
    Item Parent(Item item) const override { return static_cast<Node*>(item)->parent; }
    std::string Text(Item item) const override { return static_cast<Node*>(item)->text; }
    // A new text does not move the item; it keeps its place until the next insert under the same
    // parent sorts the list again.
    void SetText(Item item, const std::string& text) override { static_cast<Node*>(item)->text = text; }
    void SetImages(Item item, int image, int selectedImage) override
    {
        static_cast<Node*>(item)->image = image;
        static_cast<Node*>(item)->selected = selectedImage;
    }
    intptr_t Data(Item item) const override { return static_cast<Node*>(item)->data; }
    // Expanding and repainting leave no trace in the dump, so the expected texts say nothing about
    // when the list asks for them.
    void Expand(Item) override {}
    void InvalidateText(Item) override {}

    // One line per item: indentation, text, images, data.
    std::string Dump() const
    {
        std::string out;
        for (Node* r : roots)
            DumpNode(r, 0, &out);
        return out;
    }
    // Walks parent before children, two spaces per level. "  Gate 4/7 0" is a camera at depth 1
    // with image 4, selected image 7 and item data 0; its detail lines start with four spaces.
    void DumpNode(const Node* n, int depth, std::string* out) const
    {
        *out += std::string(depth * 2, ' ') + n->text + " " + std::to_string(n->image) + "/" +
            std::to_string(n->selected) + " " + std::to_string(n->data) + "\n";
        for (const Node* c : n->children)
            DumpNode(c, depth + 1, out);
    }
};

// Gives one recording answer for whatever camera is asked about, and hands back the default of
// each text lookup. The words in the expected dumps are therefore the defaults passed in by the
// list code.
class Source : public CameraListSource {
public:
    bool recording = false;
    bool IsRecording(int) override { return recording; }
    std::string Text(const char*, const char*, const char* def) override { return def; }
};

// Sets just the three identifying fields. The port is left alone, yet the dumps show 50001 after
// the address, so a test that needs another port has to set it itself.
CameraRecord Camera(const char* mac, const char* ip, const char* name)
{
    CameraRecord c;
    c.MAC = mac;
    c.IP = ip;
    c.Name = name;
    return c;
}

// strcpy does not check lengths, so both texts must fit their fields together with the terminating
// zero.
DiscoveredCamera Found(const char* mac, const char* ip)
{
    DiscoveredCamera d;
    std::strcpy(d.MAC, mac);
    std::strcpy(d.IP, ip);
    return d;
}

// Holds the line of the first root only. The line of the available root follows the cameras in a
// dump, so the tests append it after the camera lines.
const char kRoots[] = "Connected Cameras 2/2 -1\n";

// Every row starts from a fresh store and tree and updates the item after each event, not just at
// the end. Lines left by an earlier event must therefore be replaced or removed by a later one for
// the final dump to match.
TEST(CameraList, EventsOnAConfiguredCamera)
{
    enum Event { kConnect, kContinuous, kMotionOn, kMotionOff, kConnectionLost, kWide, kReconnect };
    struct Row {
        const char* what;
        std::vector<Event> events;
        std::string camera;  // the camera item's lines in the dump
    } rows[] = {
        {"connect", {kConnect}, "  Gate 4/7 0\n    127.0.0.20:50001 9/9 0\n    640x480 9/9 0\n"},
        {"continuous recording",
         {kConnect, kContinuous},
         "  Gate 4/7 0\n    127.0.0.20:50001 12/12 0\n    640x480 12/12 0\n"},
        {"motion on",
         {kConnect, kMotionOn},
         "  Gate 4/7 0\n    127.0.0.20:50001 9/9 0\n    640x480 9/9 0\n    Motion Detected 9/9 0\n"},
        {"motion off",
         {kConnect, kMotionOn, kMotionOff},
         "  Gate 4/7 0\n    127.0.0.20:50001 9/9 0\n    640x480 9/9 0\n"},
        {"connection lost",
         {kConnect, kMotionOn, kConnectionLost},
         "  Gate 5/5 0\n    127.0.0.20:50001 9/9 0\n    Connection lost 9/9 0\n"},
        {"reconnect",
         {kConnect, kConnectionLost, kReconnect},
         "  Gate 4/7 0\n    127.0.0.20:50001 9/9 0\n    640x480 9/9 0\n"},
        {"720x480 is its own line", {kWide}, "  Gate 4/7 0\n    127.0.0.20:50001 9/9 0\n    720x480 9/9 0\n"},
        {"720x480 after a connection loss",
         {kWide, kConnectionLost, kWide},
         "  Gate 4/7 0\n    127.0.0.20:50001 9/9 0\n    720x480 9/9 0\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ViewerConfig store;
        SortingTree tree;
        Source source;
        CameraList list(store, tree, source);
        // The key travels as item data: the sole camera here has key 0, which is the last number
        // on its own line and on its detail lines.
        const int key = store.AddConnectedCamera(Camera("0011223344AA", "127.0.0.20", "Gate"));
        // Puts the roots and the still unconnected camera into the tree, so the events below
        // exercise updates of an existing item rather than a first insert.
        list.Rebuild();
        // Points into the store, so the edits below are what the list reads at the next update. No
        // camera is added or removed while the pointer is in use.
        CameraRecord* cam = store.FindCameraByKey(key);
        for (Event e : row.events) {
            switch (e) {
            case kConnect:
            case kReconnect:
                cam->Connected = 1;
                // Resolution 0 is listed as 640x480, and the 4 used by kWide as 720x480.
                cam->Resolution = 0;
                // In the reconnect row this drops the "Connection lost" text, and the resolution
                // line is expected back in its place.
                cam->StatusText.clear();
                break;
            case kWide:
                cam->Connected = 1;
                cam->Resolution = 4;
                cam->StatusText.clear();
                break;
            case kContinuous:
                // The source's answer and the camera's record type change together; the detail
                // lines then go from image 9 to 12 while the camera item keeps 4/7.
                source.recording = true;
                cam->CurRecordType = RecordContinuous;
                break;
            case kMotionOn:
                // Sets one bit and leaves the others alone. With the camera connected it adds the
                // "Motion Detected" line, and clearing it takes the line away again.
                cam->Flags |= 0x80;
                break;
            case kMotionOff:
                cam->Flags &= ~0x80;
                break;
            case kConnectionLost:
                // The motion bit is deliberately not touched here. In the "connection lost" row it
                // was set one event earlier, and still no motion line is expected once the camera
                // is down.
                cam->Connected = 0;
                cam->StatusText = "Connection lost";
                source.recording = false;
                break;
            }
            list.UpdateCameraItem(key);
        }
        EXPECT_EQ(tree.Dump(), kRoots + row.camera + "Available Cameras 3/3 -1\n");
    }
}

// Cameras get their keys in the order they are added (Yard 0, Gate 1, Door 2), while the tree
// shows them by name. The found cameras go in as .32 and then .31, so the expected order also
// proves the sorting.
TEST(CameraList, RebuildListsBothRootsSortedAndAConfiguredCameraLosesItsAvailableItem)
{
    ViewerConfig store;
    SortingTree tree;
    Source source;
    CameraList list(store, tree, source);
    store.OnCameraDiscovered(Found("0011223344C2", "127.0.0.32"));
    store.OnCameraDiscovered(Found("0011223344C1", "127.0.0.31"));
    CameraRecord yard = Camera("0011223344AA", "127.0.0.20", "Yard");
    yard.StatusText = "Authentication failed";
    store.AddConnectedCamera(yard);
    CameraRecord gate = Camera("0011223344BB", "127.0.0.21", "Gate");
    gate.Connected = 1;
    // Resolution 3 is listed as 177x144.
    gate.Resolution = 3;
    store.FindCameraByKey(store.AddConnectedCamera(gate))->Flags = 0x80;  // the alarm is not stored
    list.Rebuild();
    // A rebuild and an update pick different images for some detail lines. Here the motion line
    // has 8/8 and the address line of the failed camera 5/5, where the event test above expects
    // 9/9 for both after an update.
    EXPECT_EQ(tree.Dump(),
              "Connected Cameras 2/2 -1\n"
              "  Gate 4/7 1\n    127.0.0.21:50001 9/9 1\n    177x144 9/9 1\n    Motion Detected 8/8 1\n"
              "  Yard 5/5 0\n    127.0.0.20:50001 5/5 0\n    Authentication failed 9/9 0\n"
              "Available Cameras 3/3 -1\n  127.0.0.31 6/6 -1\n  127.0.0.32 6/6 -1\n");

    // The found camera at .31 is configured now: its available item goes.
    CameraRecord added = Camera("0011223344C1", "127.0.0.31", "Door");
    added.Connected = 1;
    added.Resolution = 0;
    // Has the MAC of a found camera, which is what ties the new entry to the available item that
    // must go.
    const int key = store.AddConnectedCamera(added);
    list.UpdateCameraItem(key);
    const std::string dump = tree.Dump();
    // Searches for Door's block alone, with its key 2 on all three lines, because the other
    // cameras are in the dump as well.
    EXPECT_NE(dump.find("  Door 4/7 2\n    127.0.0.31:50001 9/9 2\n    640x480 9/9 2\n"), std::string::npos);
    EXPECT_EQ(dump.find("  127.0.0.31 6/6"), std::string::npos);

    // The camera the add-camera dialog is connecting is left alone.
    store.PendingCameraKey = 0;
    // Key 0 is Yard, which is in the store and in the tree. The null result therefore comes from
    // the pending key and not from a camera that could not be found.
    EXPECT_EQ(list.UpdateCameraItem(0), nullptr);

    // Removed: its item and an available item with its address go.
    list.RemoveCameraItem(1);
    // Key 1 was Gate's, and neither its item nor anything else carrying its name may remain.
    EXPECT_EQ(tree.Dump().find("Gate"), std::string::npos);
}

// A camera typed in by address has no MAC yet: it is still found by its key.
TEST(CameraList, CameraWithoutMacIsMatchedByKey)
{
    ViewerConfig store;
    SortingTree tree;
    Source source;
    CameraList list(store, tree, source);
    // With an empty MAC the key kept as item data is what links the tree item to this camera.
    const int key = store.AddConnectedCamera(Camera("", "127.0.0.40", "Typed"));
    list.Rebuild();
    CameraRecord* cam = store.FindCameraByKey(key);
    cam->Port = 50002;  // the address line no longer matches
    cam->Connected = 1;
    cam->Resolution = 2;
    list.UpdateCameraItem(key);
    // Compares the whole tree, so a failed match that left the old item beside a new one would
    // show up as a second "Typed" block.
    EXPECT_EQ(tree.Dump(),
              std::string(kRoots) + "  Typed 4/7 0\n    127.0.0.40:50002 9/9 0\n    320x240 9/9 0\n" +
                  "Available Cameras 3/3 -1\n");
}

TEST(CameraList, CameraBackInTheDiscoveredListGetsAnAvailableItem)
{
    ViewerConfig store;
    SortingTree tree;
    Source source;
    CameraList list(store, tree, source);
    store.AddConnectedCamera(Camera("0011223344AA", "127.0.0.20", "Gate"));
    list.Rebuild();
    // Changes the store only. The tree still shows Gate under the connected root until
    // UpdateItemByMac brings it into line, removing that item and adding one with the address and
    // data -1 under the other root.
    store.DisconnectCamera("0011223344AA");
    ASSERT_NE(list.UpdateItemByMac("0011223344AA"), nullptr);
    EXPECT_EQ(tree.Dump(), std::string(kRoots) + "Available Cameras 3/3 -1\n  127.0.0.20 6/6 -1\n");
}

TEST(CameraList, Selection)
{
    ViewerConfig store;
    SortingTree tree;
    Source source;
    CameraList list(store, tree, source);
    CameraRecord gate = Camera("0011223344BB", "127.0.0.21", "Gate");
    gate.Connected = 1;
    const int g = store.AddConnectedCamera(gate);
    const int y = store.AddConnectedCamera(Camera("0011223344AA", "127.0.0.20", "Yard"));
    // Both cameras get a pause time, so the different pause results below can come only from Gate
    // being connected and Yard not.
    store.SetPauseTime(g, 1700000000);
    store.SetPauseTime(y, 1700000000);  // paused but not connected
    store.OnCameraDiscovered(Found("0011223344C1", "127.0.0.31"));
    list.Rebuild();
    // Children are sorted by text, so Gate comes first and Yard second.
    CameraListTree::Item gateItem = tree.FirstChild(list.connectedRoot());
    CameraListTree::Item yardItem = tree.Next(gateItem);
    bool pause = false;
    // The second argument is the current selection. With none, the camera's own item is returned,
    // and pause reports its state.
    EXPECT_EQ(list.ItemToSelect(g, nullptr, &pause), gateItem);
    EXPECT_TRUE(pause);
    // Being on a detail line counts as being on the camera. Null tells the caller to leave the
    // selection where it is.
    EXPECT_EQ(list.ItemToSelect(g, tree.FirstChild(gateItem), &pause), nullptr);  // already on it
    EXPECT_EQ(list.ItemToSelect(-1, nullptr, &pause), nullptr);
    // A detail line resolves to the key of the camera it belongs to.
    EXPECT_EQ(list.SelectedKey(tree.FirstChild(gateItem), &pause), g);  // its address line
    EXPECT_TRUE(pause);
    EXPECT_EQ(list.SelectedKey(yardItem, &pause), y);
    // pause was true before this call, so false shows that the call writes it rather than leaving
    // the old value.
    EXPECT_FALSE(pause);
    // Available items and roots give -1, meaning no configured camera is selected.
    EXPECT_EQ(list.SelectedKey(tree.FirstChild(list.availableRoot()), &pause), -1);
    EXPECT_EQ(list.SelectedKey(list.connectedRoot(), &pause), -1);
    EXPECT_FALSE(pause);
}

// Logs the calls in order, so a test can check both what was asked of the frame and when. ok is
// the user's answer to the confirmation.
class Commands : public CameraListCommands {
public:
    std::vector<std::string> log;
    bool ok = true;
    void ShowMessage(const std::string& text) override { log.push_back("message " + text); }
    bool Confirm(const std::string&) override
    {
        log.push_back("confirm");
        return ok;
    }
    // Only logs the request and leaves the store untouched, which is why the rows with a connected
    // camera still count three cameras afterwards.
    void CloseCamera(int key, int reason) override
    {
        log.push_back("close " + std::to_string(key) + " " + std::to_string(reason));
    }
    void InvalidatePane(int slot) override { log.push_back("pane " + std::to_string(slot)); }
};

// Delete and return on each kind of selected item: the frame calls made, the
// store and the tree afterwards.
TEST(CameraList, DeleteAndReturn)
{
    // Rows name the item by kind because the handles exist only after each row has built its own
    // tree.
    enum Pick { kNothing, kRoot, kGate, kGateDetail, kYard, kTyped, kAvailable };
    struct Row {
        const char* what;
        Pick pick;
        bool toDiscovered;
        bool confirm;
        // In "close 1 7" the 1 is Gate's key and 7 the reason passed when deleting; returning
        // passes 8. The text of the question itself is not logged.
        std::vector<std::string> log;
        // Each row starts with three cameras and one found camera. Returning Yard gives 2 and 2,
        // whereas Typed, having no MAC, leaves the found count at 1.
        int camerasAfter;
        int discoveredAfter;
        bool yardListedAvailable;
    } rows[] = {
        {"nothing selected", kNothing, false, true, {"message Please select a camera."}, 3, 1, false},
        {"a root", kRoot, true, true, {"message Please select a camera."}, 3, 1, false},
        {"connected: the frame closes it", kGate, false, true, {"confirm", "close 1 7"}, 3, 1, false},
        {"connected, by a detail line, back", kGateDetail, true, true, {"confirm", "close 1 8"}, 3, 1, false},
        {"not connected, deleted", kYard, false, true, {"confirm", "pane 2"}, 2, 1, false},
        {"not connected, back", kYard, true, true, {"confirm", "pane 2"}, 2, 2, true},
        {"answered Cancel", kYard, false, false, {"confirm"}, 3, 1, false},
        {"no MAC yet: back removes it", kTyped, true, true, {"confirm"}, 2, 1, false},
        {"available", kAvailable, false, true, {"confirm"}, 3, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ViewerConfig store;
        SortingTree tree;
        Source source;
        CameraList list(store, tree, source);
        store.AddConnectedCamera(Camera("0011223344AA", "127.0.0.20", "Yard"));
        CameraRecord gate = Camera("0011223344BB", "127.0.0.21", "Gate");
        gate.Connected = 1;
        store.AddConnectedCamera(gate);
        store.AddConnectedCamera(Camera("", "127.0.0.22", "Typed"));
        // Yard sits in slot 2, which is where "pane 2" in the log comes from. Typed has no slot,
        // so its row logs the confirmation alone.
        store.AssignLayoutSlot(2, "0011223344AA");
        store.OnCameraDiscovered(Found("0011223344C1", "127.0.0.31"));
        list.Rebuild();
        // The picks below step along this sorted order, which differs from the key order Yard 0,
        // Gate 1, Typed 2.
        CameraListTree::Item c = tree.FirstChild(list.connectedRoot());  // Gate, Typed, Yard
        CameraListTree::Item pick = nullptr;
        switch (row.pick) {
        case kNothing:
            break;
        case kRoot:
            pick = list.availableRoot();
            break;
        case kGate:
            pick = c;
            break;
        case kGateDetail:
            // Takes the line after the address line, so a detail line further down is covered as
            // well.
            pick = tree.Next(tree.FirstChild(c));
            break;
        case kTyped:
            pick = tree.Next(c);
            break;
        case kYard:
            pick = tree.Next(tree.Next(c));
            break;
        case kAvailable:
            pick = tree.FirstChild(list.availableRoot());
            break;
        }
        Commands commands;
        commands.ok = row.confirm;
        if (row.toDiscovered)
            list.ReturnSelected(pick, commands);
        else
            list.DeleteSelected(pick, commands);
        // Compares the whole log, so an additional call or a changed order fails as well as a
        // missing one.
        EXPECT_EQ(commands.log, row.log);
        EXPECT_EQ(store.GetCameraCount(), row.camerasAfter);
        EXPECT_EQ(store.GetDiscoveredCount(), row.discoveredAfter);
        const std::string dump = tree.Dump();
        // The text up to the line end matches only an available item. Yard's own address line
        // continues with the port and cannot be mistaken for it.
        EXPECT_EQ(dump.find("  127.0.0.20 6/6 -1\n") != std::string::npos, row.yardListedAvailable);
        // Two cameras left means that one was removed from the store, and in these rows that is
        // Yard or Typed; its name must be gone from the tree too.
        if (row.camerasAfter == 2) {
            EXPECT_EQ(dump.find(row.pick == kYard ? "Yard" : "Typed"), std::string::npos);
        }
        // Deleting and returning both have to free the slot. The cancelled row is left out because
        // there Yard keeps it.
        if (row.pick == kYard && row.confirm) {
            EXPECT_EQ(store.GetLayoutSlot(2), "");
        }
    }
}

// The three cameras and the available one that the button cases below share:
// Gate connected, Typed (no MAC yet) and Yard not connected, one found.
struct Panel {
    ViewerConfig store;
    SortingTree tree;
    Source source;
    // Must stay below the three members it is built from, since members are initialised in the
    // order they are declared.
    CameraList list{store, tree, source};
    // Store keys, handed out in the order the constructor adds the cameras.
    int yard, gate, typed;
    Panel()
    {
        CameraRecord y = Camera("0011223344AA", "127.0.0.20", "Yard");
        // Yard alone of the configured cameras gets a model and a firmware text, so the
        // information test has one with them and one without.
        y.Model = "ZV-200";
        y.Firmware = "1.2.3";
        yard = store.AddConnectedCamera(y);
        CameraRecord g = Camera("0011223344BB", "127.0.0.21", "Gate");
        g.Connected = 1;
        gate = store.AddConnectedCamera(g);
        typed = store.AddConnectedCamera(Camera("", "127.0.0.22", "Typed"));
        DiscoveredCamera found = Found("0011223344C1", "127.0.0.31");
        std::strcpy(found.Model, "ZV-100");
        store.OnCameraDiscovered(found);
        // Comes last, so the tree holds all three cameras and the found one before a test asks for
        // handles.
        list.Rebuild();
    }
    CameraListTree::Item Item(const char* name) const
    {
        // Looks through the camera items only, not their detail lines, and gives null for a name
        // that is not listed.
        for (CameraListTree::Item c = tree.FirstChild(list.connectedRoot()); c; c = tree.Next(c))
            if (tree.Text(c) == name)
                return c;
        return nullptr;
    }
    // Null once no available item is left, which the pending-camera test relies on.
    CameraListTree::Item Available() const { return tree.FirstChild(list.availableRoot()); }
};

TEST(CameraList, ConnectButtonArgument)
{
    Panel p;
    struct Row {
        const char* what;
        // The handles are taken once for all rows; that works because asking for the argument
        // leaves the tree unchanged.
        CameraListTree::Item pick;
        bool runs;
        std::string argument;
    } rows[] = {
        {"nothing selected: a new camera", nullptr, true, ""},
        {"a root: a new camera", p.list.connectedRoot(), true, ""},
        {"an available camera: its address", p.Available(), true, "127.0.0.31"},
        {"a configured camera: its MAC", p.Item("Yard"), true, "0011223344AA"},
        {"its detail line", p.tree.FirstChild(p.Item("Yard")), true, "0011223344AA"},
        {"no MAC yet: its address", p.Item("Typed"), true, "127.0.0.22"},
        {"a connected camera: nothing", p.Item("Gate"), false, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Starts with a text no row expects, so a call that leaves the argument untouched fails,
        // including the refused one, which must empty it.
        std::string argument = "x";
        EXPECT_EQ(p.list.ConnectArgument(row.pick, &argument), row.runs);
        EXPECT_EQ(argument, row.argument);
    }
}

TEST(CameraList, AfterTheDialogsOkThePendingCameraIsListedAndNamedForTheSave)
{
    Panel p;
    // Same MAC and address as the found camera, so listing it must also remove the available item.
    CameraRecord added = Camera("0011223344C1", "127.0.0.31", "Found");
    const int key = p.store.AddConnectedCamera(added);
    p.store.PendingCameraKey = key;
    EXPECT_EQ(p.list.UpdateCameraItem(key), nullptr) << "left alone while the dialog connects it";
    // The camera has to count as connected before TakeConnectedCamera is called.
    p.store.FindCameraByKey(key)->Connected = 1;
    // Neither a real index nor the usual -1, so a call that does not write the index is noticed.
    int index = -2;
    CameraListTree::Item item = p.list.TakeConnectedCamera(&index);
    EXPECT_EQ(p.store.PendingCameraKey, -1);
    // Three cameras were there already, so the new one is at index 3, counted from 0.
    EXPECT_EQ(index, 3);
    // Stops the test on null, because Text would read through the handle.
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(p.tree.Text(item), "Found");
    EXPECT_EQ(p.Available(), nullptr) << "its available item is gone";
}

TEST(CameraList, DropsInsideTheTree)
{
    Panel p;
    struct Row {
        const char* what;
        CameraListTree::Item dragged, target;
        // What the drop asks for. The address comes along just for kDropConnect; for the other
        // actions the argument stays empty.
        CameraList::DropAction action;
        std::string argument;
    } rows[] = {
        {"available onto the available root", p.Available(), p.list.availableRoot(), CameraList::kDropNothing, ""},
        {"available onto itself", p.Available(), p.Available(), CameraList::kDropNothing, ""},
        {"available onto a camera", p.Available(), p.Item("Yard"), CameraList::kDropConnect, "127.0.0.31"},
        {"available onto the connected root", p.Available(), p.list.connectedRoot(), CameraList::kDropConnect,
         "127.0.0.31"},
        {"camera onto the connected side", p.Item("Yard"), p.Item("Gate"), CameraList::kDropNothing, ""},
        {"camera onto the available root", p.Item("Yard"), p.list.availableRoot(), CameraList::kDropReturn, ""},
        {"camera onto an available item", p.Item("Gate"), p.Available(), CameraList::kDropReturn, ""},
        {"a root dragged", p.list.connectedRoot(), p.list.availableRoot(), CameraList::kDropNothing, ""},
        {"dropped outside any item", p.Item("Yard"), nullptr, CameraList::kDropNothing, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::string argument;
        // Both ends decide: an available item anywhere on the connected side connects, a camera
        // anywhere on the available side returns, connected or not. For example, Gate is connected
        // and still gives kDropReturn.
        EXPECT_EQ(p.list.DropInTree(row.dragged, row.target, &argument), row.action);
        EXPECT_EQ(argument, row.argument);
    }
}

TEST(CameraList, InformationTexts)
{
    Panel p;
    struct Row {
        const char* what;
        CameraListTree::Item pick;
        bool shown;
        // group is the name of a configured camera and stays empty for an available one. In body,
        // a missing model or firmware takes its whole line away together with its blank line, as
        // in Gate's row.
        std::string group, body;
    } rows[] = {
        {"nothing selected", nullptr, false, "", ""},
        {"a root", p.list.availableRoot(), false, "", ""},
        {"a configured camera with every text", p.Item("Yard"), true, "Yard",
         "Yard\n\nIP\t\t: 127.0.0.20\nModel\t\t: ZV-200\nS/N\t\t: 0011223344AA\nF/W Version\t: 1.2.3\n\n"},
        {"by its detail line", p.tree.FirstChild(p.Item("Yard")), true, "Yard",
         "Yard\n\nIP\t\t: 127.0.0.20\nModel\t\t: ZV-200\nS/N\t\t: 0011223344AA\nF/W Version\t: 1.2.3\n\n"},
        {"no model, no firmware", p.Item("Gate"), true, "Gate", "Gate\n\nIP\t\t: 127.0.0.21\nS/N\t\t: 0011223344BB\n"},
        {"an available camera", p.Available(), true, "",
         "127.0.0.31\n\nModel\t\t: ZV-100\n\nS/N\t\t: 0011223344C1\n\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A fresh object per row, so the empty title expected for the hidden rows shows that
        // nothing was written to it.
        CameraList::Information info;
        EXPECT_EQ(p.list.InformationOf(row.pick, &info), row.shown);
        EXPECT_EQ(info.title, row.shown ? "Information" : "");
        EXPECT_EQ(info.group, row.group);
        EXPECT_EQ(info.body, row.body);
    }
    // A camera item whose camera left the store: only the title.
    CameraListTree::Item typed = p.Item("Typed");
    // Removes the camera from the store without telling the list, so the item and its key stay in
    // the tree and the lookup by key comes back empty.
    p.store.RemoveConnectedCameraByKey(p.typed);
    CameraList::Information info;
    // The item still counts as a camera, so the result is true although there is no text to show.
    EXPECT_TRUE(p.list.InformationOf(typed, &info));
    EXPECT_EQ(info.title, "Information");
    EXPECT_EQ(info.body, "");
}

}  // namespace

// The camera status panel's list: see camera_list.h.
#include "camera_list.h"

#include <cstdio>

namespace {

// Keeps a two-group tree in step with the configuration store: configured cameras with detail
// lines under one root, discovered ones by IP under the other. Create or Rebuild sets the two root
// handles that the other methods work from, so one of them has to run first. Store changes arrive
// as a key or MAC, are looked up, and go through Refresh, which inserts, rewrites or deletes
// items. User actions run the other way, from an item back to its record. Item data makes that
// possible: the camera key on a camera and its lines, -1 on groups and available items.
const int kMotionAlarmFlag = 0x80;

std::string Address(const std::string& ip, int port)
{
    char b[64];
    std::snprintf(b, sizeof b, "%s:%d", ip.c_str(), port);
    return b;
}

// The comparison is exact and the spellings must equal those of ResolutionText, including the
// capital X of "352X288"; otherwise RefreshLines would sort the line under other lines.
bool IsResolutionText(const std::string& t)
{
    // "720x480" is left out on purpose: such a line counts as an other line.
    return t == "NONE" || t == "177x144" || t == "320x240" || t == "352X288" || t == "640x480";
}

}  // namespace

CameraList::CameraList(ViewerConfig& store, CameraListTree& tree, CameraListSource& source)
    : store_(store), tree_(tree), source_(source)
{
}

// Values outside 0 to 4 give "NONE", which IsResolutionText also accepts, so a line first shown as
// "NONE" is found again and rewritten once the resolution is known.
const char* CameraList::ResolutionText(int resolution)
{
    switch (resolution) {
    case 0:
        return "640x480";
    case 1:
        return "352X288";
    case 2:
        return "320x240";
    case 3:
        return "177x144";
    case 4:
        return "720x480";
    default:
        return "NONE";
    }
}

// InsertCamera writes this text and RefreshLines recognises the motion line by comparing with it,
// so both have to take it from here.
std::string CameraList::MotionText() { return source_.Text("General", "MDetected", "Motion Detected"); }

// Picks the icon for a camera's detail lines. A recording icon needs a connected camera that is
// recording with a motion or continuous type; every other case falls through to the plain one.
int CameraList::DetailImage(const CameraRecord& cam)
{
    if (cam.Connected && source_.IsRecording(cam.Key)) {
        if (cam.CurRecordType == RecordMotion)
            return kRecordingMotion;
        if (cam.CurRecordType == RecordContinuous)
            return kRecordingContinuous;
    }
    return kDetail;
}

// Puts up the two empty groups, both grey, without reading any camera; Rebuild replaces them with
// a coloured connected group and the real contents.
void CameraList::Create()
{
    connected_ = tree_.Insert(nullptr, nullptr, source_.Text("Live", "ConnectedCam", "Connected Cameras"), kGreyGroup,
                              kGreyGroup, -1);
    available_ = tree_.Insert(nullptr, nullptr, source_.Text("Live", "AvailableCam", "Available Cameras"), kGreyGroup,
                              kGreyGroup, -1);
}

void CameraList::Rebuild()
{
    // This invalidates every item handle, the two roots included, so both are assigned anew before
    // anything is inserted below them. A caller must drop handles it held from before.
    tree_.DeleteAll();
    connected_ = tree_.Insert(nullptr, nullptr, source_.Text("Live", "ConnectedCam", "Connected Cameras"),
                              kColouredGroup, kColouredGroup, -1);
    available_ = tree_.Insert(nullptr, nullptr, source_.Text("Live", "AvailableCam", "Available Cameras"), kGreyGroup,
                              kGreyGroup, -1);
    for (int i = 0; i < store_.GetCameraCount(); ++i)
        InsertCamera(store_.GetCameraKey(i), nullptr);
    // An available item shows the IP without a port. That text is its only identity, since its
    // data is -1, and it is what later lookups in the discovered list are given.
    for (int i = 0; i < store_.GetDiscoveredCount(); ++i)
        if (const DiscoveredCamera* d = store_.GetDiscoveredCamera(i))
            tree_.Insert(available_, nullptr, d->IP, kKey, kKey, -1);
    tree_.Expand(connected_);
    tree_.Expand(available_);
}

// Adds a camera item with its lines and returns it, or null when the store has no such key. It
// does not look for an existing item, so Refresh searches first.
CameraListTree::Item CameraList::InsertCamera(int key, CameraListTree::Item after)
{
    const CameraRecord* cam = store_.FindCameraByKey(key);
    if (!cam)
        return nullptr;
    const std::string address = Address(cam->IP, cam->Port);
    if (cam->Connected) {
        const int d = DetailImage(*cam);
        CameraListTree::Item item = tree_.Insert(connected_, after, cam->Name, kCamera, kHighlightedCamera, key);
        // The address has to be the first child: Refresh, RefreshLines and CameraOfItem all read
        // the first child as the address. The lines carry the camera's key too, so a selected line
        // leads to its camera without a walk to the parent.
        tree_.Insert(item, nullptr, address, d, d, key);
        tree_.Insert(item, nullptr, ResolutionText(cam->Resolution), d, d, key);
        if (cam->Flags & kMotionAlarmFlag)
            tree_.Insert(item, nullptr, MotionText(), kMotion, kMotion, key);
        return item;
    }
    CameraListTree::Item item = tree_.Insert(connected_, after, cam->Name, kGreyCamera, kGreyCamera, key);
    tree_.Insert(item, nullptr, address, kGreyCamera, kGreyCamera, key);
    if (!cam->StatusText.empty())
        tree_.Insert(item, nullptr, cam->StatusText, kDetail, kDetail, key);
    return item;
}

// Brings the tree in line with one camera, given either as a configured record or as a discovered
// one. With keep set, the configured item is updated or created; without it, the item is deleted.
// Returns the camera's item in its present group, or null when it has none or neither record was
// given.
CameraListTree::Item CameraList::Refresh(bool keep, const CameraRecord* cam, const DiscoveredCamera* found)
{
    std::string address, ip;
    intptr_t key = -1;
    if (cam) {
        address = Address(cam->IP, cam->Port);
        ip = cam->IP;
        key = cam->Key;  // the key, since a camera typed by address has no MAC yet
    } else if (found) {
        address = Address(found->IP, found->Port);
        ip = found->IP;
    } else {
        return nullptr;
    }

    CameraListTree::Item item = nullptr, lastOther = nullptr;
    // Matching by key finds a camera whose address has changed; matching by address serves a
    // discovered camera, which has no key. When nothing matches, lastOther ends on the last camera
    // item and a new item is inserted after it.
    for (CameraListTree::Item c = tree_.FirstChild(connected_); c; c = tree_.Next(c)) {
        CameraListTree::Item first = tree_.FirstChild(c);
        if ((key >= 0 && tree_.Data(c) == key) || (first && tree_.Text(first) == address)) {
            item = c;
            break;
        }
        lastOther = c;
    }
    if (item && !keep) {
        tree_.Delete(item);
        item = nullptr;
    }
    if (keep && cam) {
        if (item)
            RefreshLines(item, *cam, address);
        else
            item = InsertCamera(cam->Key, lastOther);
    }

    // A discovered camera should have exactly one available item, so an existing one is returned
    // and a new one is inserted only when the walk finds none. For a configured camera the same
    // walk removes the item with its IP.
    const bool discovered = found && !cam;
    for (CameraListTree::Item a = tree_.FirstChild(available_); a; a = tree_.Next(a)) {
        if (tree_.Text(a) != ip)
            continue;
        if (discovered)
            return a;
        // The walk has to stop after this, because the deleted item can no longer be asked for its
        // successor.
        tree_.Delete(a);  // the camera is configured now
        break;
    }
    if (discovered)
        return tree_.Insert(available_, nullptr, ip, kKey, kKey, -1);
    return item;
}

// Rewrites an existing camera's lines in place instead of inserting the item again, so its handle
// stays valid. Lines after the address are told apart by their text alone.
void CameraList::RefreshLines(CameraListTree::Item item, const CameraRecord& cam, const std::string& address)
{
    const int d = DetailImage(cam);
    // The item may have been matched by address while carrying another key; the connected icon is
    // set only when the key agrees.
    if (cam.Connected && tree_.Data(item) == cam.Key)
        tree_.SetImages(item, kCamera, kHighlightedCamera);
    else if (!cam.Connected)
        tree_.SetImages(item, kGreyCamera, kGreyCamera);

    CameraListTree::Item first = tree_.FirstChild(item);
    if (first) {
        tree_.InvalidateText(first);
        if (tree_.Text(first) != address)
            tree_.SetText(first, address);
    }
    const std::string motionText = MotionText();
    CameraListTree::Item motion = nullptr, resolution = nullptr, other = nullptr;
    // Sorting the lines first and changing them afterwards keeps deletions out of the walk.
    for (CameraListTree::Item c = first; c; c = tree_.Next(c)) {
        tree_.SetImages(c, d, d);
        if (c == first)
            continue;
        const std::string t = tree_.Text(c);
        if (t == motionText)
            motion = c;
        else if (IsResolutionText(t))
            resolution = c;
        else
            other = c;
    }

    // The second line is shared: resolution while connected, status text while not. A camera that
    // drops turns "640x480" into, say, "Connection close"; on return with resolution 1 that line
    // is found as the other line and becomes "352X288".
    std::string second;
    if (cam.Connected) {
        second = ResolutionText(cam.Resolution);
        const bool alarm = (cam.Flags & kMotionAlarmFlag) != 0;
        if (alarm && !motion)
            tree_.Insert(item, nullptr, motionText, d, d, cam.Key);
        if (!alarm && motion)
            tree_.Delete(motion);
    } else {
        second = cam.StatusText;
    }
    if (resolution && tree_.Text(resolution) != second) {
        tree_.SetText(resolution, second);
    } else if (other) {
        if (tree_.Text(other) != second)
            tree_.SetText(other, second);
    } else if (!resolution) {
        tree_.Insert(item, nullptr, second, d, d, cam.Key);
    }
    if (!cam.Connected && motion)
        tree_.Delete(motion);
}

// The camera of an add attempt still under way is left out of the update, so null means either an
// unknown key or the pending one.
CameraListTree::Item CameraList::UpdateCameraItem(int key)
{
    const CameraRecord* cam = store_.FindCameraByKey(key);
    if (!cam || key == store_.PendingCameraKey)
        return nullptr;
    return Refresh(true, cam, nullptr);
}

// The record is needed to find the item, so this has to be called while the store still holds the
// camera; afterwards it does nothing.
void CameraList::RemoveCameraItem(int key)
{
    if (const CameraRecord* cam = store_.FindCameraByKey(key))
        Refresh(false, cam, nullptr);
}

// The configured list is asked first. A MAC found only among the discovered cameras also deletes a
// configured item left at the same address and leaves the camera in the available group.
CameraListTree::Item CameraList::UpdateItemByMac(const std::string& mac)
{
    if (const CameraRecord* cam = store_.FindCameraByMac(mac))
        return Refresh(true, cam, nullptr);
    if (const DiscoveredCamera* found = store_.FindDiscoveredCamera(mac))
        return Refresh(false, nullptr, found);
    return nullptr;
}

// Delete and return share the choice of the camera: an available item names
// an available camera by its address; any other item names a configured
// camera by its item data, or else by its address line. A camera without a
// MAC yet (typed in by address) cannot go back to the discovered list, which
// keeps cameras by MAC: returning it removes it.
void CameraList::RemoveSelected(CameraListTree::Item selected, CameraListCommands& commands, bool toDiscovered)
{
    if (!selected || !tree_.Parent(selected)) {
        commands.ShowMessage(source_.Text("General", "Msg_SelectCam", "Please select a camera."));
        return;
    }
    const bool available = tree_.Parent(selected) == available_;
    CameraListTree::Item item = selected;
    const CameraRecord* cam = nullptr;
    if (!available) {
        // Moves item from a detail line up to its camera, so that the later delete takes out the
        // whole camera and not just one line.
        cam = CameraOfItem(&item);
        if (!cam) {
            // The tree names a camera the store does not know, so it is filled afresh; selected is
            // dead after this, hence the return.
            Rebuild();
            return;
        }
    }
    if (!commands.Confirm(source_.Text("Live", "Qes_DeleteCam", "Do you want to delete camera?")))
        return;

    if (available) {
        if (const DiscoveredCamera* found = store_.FindDiscoveredCamera(tree_.Text(selected)))
            store_.RemoveDiscoveredCamera(found->MAC);
        tree_.Delete(selected);
        return;
    }
    const int key = cam->Key;
    // Copied because the store calls below drop the record, while the IP is still needed for the
    // new available item.
    const std::string mac = cam->MAC, ip = cam->IP;
    const bool discoverable = toDiscovered && !mac.empty();
    if (cam->Connected) {
        // A connected camera is only asked to close here; its record, layout slot and tree item
        // are left as they are.
        commands.CloseCamera(key, discoverable ? 8 : 7);
        return;
    }
    const int slot = store_.FindLayoutSlot(mac);
    if (slot >= 0)
        store_.AssignLayoutSlot(slot, "");
    if (discoverable)
        store_.DisconnectCamera(mac);
    else
        store_.RemoveConnectedCameraByKey(key);
    tree_.Delete(item);
    if (discoverable)
        tree_.Insert(available_, nullptr, ip, kKey, kKey, -1);
    if (slot >= 0)
        commands.InvalidatePane(slot);
}

void CameraList::DeleteSelected(CameraListTree::Item selected, CameraListCommands& commands)
{
    RemoveSelected(selected, commands, false);
}

void CameraList::ReturnSelected(CameraListTree::Item selected, CameraListCommands& commands)
{
    RemoveSelected(selected, commands, true);
}

// Returns the item to select for a key, or null when there is nothing to change. A selected detail
// line carries its camera's key and so counts as already selected. pauseOn is written only when an
// item is returned, so the caller must give it a value beforehand.
CameraListTree::Item CameraList::ItemToSelect(int key, CameraListTree::Item selected, bool* pauseOn) const
{
    if (key < 0 || (selected && tree_.Data(selected) == key))
        return nullptr;
    for (CameraListTree::Item c = tree_.FirstChild(connected_); c; c = tree_.Next(c)) {
        if (tree_.Data(c) != key)
            continue;
        const CameraRecord* cam = store_.FindCameraByKey(key);
        *pauseOn = cam && cam->PauseTime != 0;
        return c;
    }
    return nullptr;
}

// Works for a camera item and its detail lines alike, and gives -1 for a group, an available item
// or no item. Pause is reported only for a connected camera.
int CameraList::SelectedKey(CameraListTree::Item item, bool* pauseOn) const
{
    *pauseOn = false;
    const CameraRecord* cam = item ? store_.FindCameraByKey(static_cast<int>(tree_.Data(item))) : nullptr;
    if (!cam)
        return -1;
    *pauseOn = cam->Connected && cam->PauseTime != 0;
    return cam->Key;
}

// Finds the record by item data and, failing that, by the address line. The caller's item may be
// moved to the parent even when null is returned.
const CameraRecord* CameraList::CameraOfItem(CameraListTree::Item* item) const
{
    if (!tree_.FirstChild(*item) && tree_.Parent(*item) != connected_)
        *item = tree_.Parent(*item);  // a detail line: its camera item
    const CameraRecord* cam = store_.FindCameraByKey(static_cast<int>(tree_.Data(*item)));
    if (!cam) {
        CameraListTree::Item first = tree_.FirstChild(*item);
        cam = first ? store_.FindCameraByAddress(tree_.Text(first)) : nullptr;
    }
    return cam;
}

// False means there is nothing to connect: the camera is connected already or unknown. True with
// an empty argument means a new camera, which is what no selection or a selected group gives.
bool CameraList::ConnectArgument(CameraListTree::Item selected, std::string* argument) const
{
    argument->clear();
    if (!selected || !tree_.Parent(selected))
        return true;  // a new camera
    if (tree_.Parent(selected) == available_) {
        *argument = tree_.Text(selected);
        return true;
    }
    const CameraRecord* cam = store_.FindCameraByKey(static_cast<int>(tree_.Data(selected)));
    if (!cam || cam->Connected)
        return false;
    // A camera typed in by address has no MAC yet: the dialog finds it by
    // its address.
    *argument = cam->MAC.empty() ? cam->IP : cam->MAC;
    return true;
}

CameraListTree::Item CameraList::TakeConnectedCamera(int* listIndex)
{
    const int key = store_.PendingCameraKey;
    // Cleared before UpdateCameraItem, which refuses the pending key and would otherwise leave the
    // new camera out of the tree. With nothing pending the key is -1, equals the cleared value,
    // and the result is null.
    store_.PendingCameraKey = -1;
    *listIndex = -1;
    // Position in the store's order: with keys 3 and 5 and key 5 pending, listIndex becomes 1. It
    // stays -1 when the camera is gone.
    for (int i = 0; i < store_.GetCameraCount(); ++i)
        if (store_.GetCameraKey(i) == key)
            *listIndex = i;
    return UpdateCameraItem(key);
}

CameraList::DropAction CameraList::DropInTree(CameraListTree::Item dragged, CameraListTree::Item target,
                                              std::string* argument) const
{
    argument->clear();
    if (!dragged || !target || !tree_.Parent(dragged))
        return kDropNothing;
    // The group heading counts as well as its items, so a drop works on an empty group too.
    const bool onAvailableSide = target == available_ || tree_.Parent(target) == available_;
    if (tree_.Parent(dragged) == available_) {
        if (onAvailableSide)
            return kDropNothing;
        *argument = tree_.Text(dragged);
        return kDropConnect;
    }
    // A dragged detail line stands for its camera here, since only items without a parent were
    // turned away above.
    return onAvailableSide ? kDropReturn : kDropNothing;
}

// False only when no camera item is selected. An address or camera that the store no longer knows
// still gives true, with just the address or just the title filled in.
bool CameraList::InformationOf(CameraListTree::Item selected, Information* out)
{
    *out = Information();
    if (!selected || !tree_.Parent(selected))
        return false;
    out->title = source_.Text("General", "CameraInfo_Title", "Information");
    const std::string ip = source_.Text("General", "IP", "IP");
    const std::string model = source_.Text("General", "Model", "Model");
    const std::string serial = source_.Text("General", "S/N", "S/N");
    const std::string firmware = source_.Text("General", "F/W Version", "F/W Version");
    // Labels and camera texts are copied as they are, never used as formats.
    if (tree_.Parent(selected) == available_) {
        const std::string address = tree_.Text(selected);
        out->body = address + "\n\n";
        if (const DiscoveredCamera* found = store_.FindDiscoveredCamera(address)) {
            if (found->Model[0])
                out->body += model + "\t\t: " + found->Model + "\n\n";
            if (found->MAC[0])
                out->body += serial + "\t\t: " + found->MAC + "\n\n";
        }
        return true;
    }
    CameraListTree::Item item = selected;
    const CameraRecord* cam = CameraOfItem(&item);
    if (!cam)
        return true;  // the title alone
    out->group = cam->Name;
    out->body = cam->Name + "\n\n" + ip + "\t\t: " + cam->IP + "\n";
    if (!cam->Model.empty())
        out->body += model + "\t\t: " + cam->Model + "\n";
    if (!cam->MAC.empty())
        out->body += serial + "\t\t: " + cam->MAC + "\n";
    if (!cam->Firmware.empty())
        out->body += firmware + "\t: " + cam->Firmware + "\n\n";
    return true;
}

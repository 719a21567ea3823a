// The list of the camera status panel: under the root "Connected Cameras"
// every configured camera with its address line, its picture size or last
// status, and its motion line; under "Available Cameras" the cameras the
// search found that are not configured. CameraList keeps that list current
// over a tree interface, so the same logic runs on the panel's tree control
// and on a stand-in in tests.
//
// A configured camera's item carries its configuration key as item data
// (also while its MAC is still unknown, as for a camera typed in by address);
// roots and available items carry -1.
//
// Threads: the user-interface thread only.
#pragma once

#include "viewer_services/config/viewer_config.h"

#include <stdint.h>

#include <string>

// A tree control whose children stay sorted by text: every insertion sorts
// the parent's children. Items are opaque handles; 0 is none. Every call is
// made on the user-interface thread.
class CameraListTree {
public:
    typedef void* Item;
    virtual ~CameraListTree() = default;
    // Inserts under parent (0: a root) after `after` (0: last), then sorts the
    // parent's children when the parent is not 0. Answers the new item.
    virtual Item Insert(Item parent, Item after, const std::string& text, int image, int selectedImage,
                        intptr_t data) = 0;
    // Deletes an item with all its children.
    virtual void Delete(Item item) = 0;
    virtual void DeleteAll() = 0;
    virtual Item FirstChild(Item item) const = 0;  // 0 when none
    virtual Item Next(Item item) const = 0;        // the next sibling, 0 when none
    virtual Item Parent(Item item) const = 0;      // 0 for a root
    virtual std::string Text(Item item) const = 0;
    virtual void SetText(Item item, const std::string& text) = 0;
    virtual void SetImages(Item item, int image, int selectedImage) = 0;
    virtual intptr_t Data(Item item) const = 0;
    virtual void Expand(Item item) = 0;
    // Repaints the text rectangle of an item.
    virtual void InvalidateText(Item item) = 0;
};

// What the list asks of the live stream window and the language texts.
class CameraListSource {
public:
    virtual ~CameraListSource() = default;
    // True while the camera's recording runs.
    virtual bool IsRecording(int key) = 0;
    // A language text of section, or def.
    virtual std::string Text(const char* section, const char* key, const char* def) = 0;
};

// What the panel's delete and return buttons ask of the main frame and the
// video display.
class CameraListCommands {
public:
    virtual ~CameraListCommands() = default;
    virtual void ShowMessage(const std::string& text) = 0;  // OK only, no time-out
    virtual bool Confirm(const std::string& question) = 0;  // OK and Cancel; true for OK
    // Closes a connected camera with a frame close reason (7 remove it, 8 back
    // to the discovered list); the frame updates this list when it is done.
    virtual void CloseCamera(int key, int reason) = 0;
    virtual void InvalidatePane(int slot) = 0;
};

class CameraList {
public:
    // Images of the tree's image strip.
    enum Image {
        kColouredGroup = 2,
        kGreyGroup = 3,
        kCamera = 4,
        kGreyCamera = 5,
        kKey = 6,
        kHighlightedCamera = 7,
        kMotion = 8,
        kDetail = 9,
        kRecordingContinuous = 12,
        kRecordingMotion = 13
    };

    CameraList(ViewerConfig& store, CameraListTree& tree, CameraListSource& source);

    // The two roots of a new panel.
    void Create();
    // Every configured camera and every discovered camera anew; both roots expanded.
    void Rebuild();
    // The camera's item refreshed (inserted when missing); none for no camera
    // or for the camera the add-camera dialog is still connecting.
    CameraListTree::Item UpdateCameraItem(int key);
    // The camera's item and an available item with its address deleted.
    void RemoveCameraItem(int key);
    // A configured camera with the MAC refreshed; else a discovered one gets
    // its available item and loses a camera item with its address.
    CameraListTree::Item UpdateItemByMac(const std::string& mac);

    // The selection that the video display asks for with a camera key, given
    // the tree's selected item: the camera's item, or 0 to leave the
    // selection alone. *pauseOn: the pause button's state for it.
    CameraListTree::Item ItemToSelect(int key, CameraListTree::Item selected, bool* pauseOn) const;
    // The tree's selection changed to item: the frame's selected camera key
    // (-1 for a root or an available camera) and the pause button's state.
    int SelectedKey(CameraListTree::Item item, bool* pauseOn) const;

    // The delete (2212) and return (2214) buttons on the selected item (0: none).
    void DeleteSelected(CameraListTree::Item selected, CameraListCommands& commands);
    void ReturnSelected(CameraListTree::Item selected, CameraListCommands& commands);

    // Connect or modify (2213, a double click) on the selected item (0: none):
    // false when nothing is to happen (a connected camera, or a key without
    // a camera); else *argument is the add-camera dialog's: an available
    // item's address, a configured camera's MAC (its address while it has
    // none yet), empty for no item or a root (a new camera).
    bool ConnectArgument(CameraListTree::Item selected, std::string* argument) const;
    // After the add-camera dialog's OK: the camera it left pending is no
    // longer pending and its item is refreshed. Answers that item (to be
    // selected); *listIndex: the camera's place in the store, -1 none.
    CameraListTree::Item TakeConnectedCamera(int* listIndex);

    // A drop of a tree item onto another inside the tree.
    enum DropAction {
        kDropNothing,  // nothing to do
        kDropConnect,  // an available camera dropped on the connected side: run the dialog with *argument
        kDropReturn,   // a configured camera dropped on the available side: ReturnSelected(dragged)
    };
    DropAction DropInTree(CameraListTree::Item dragged, CameraListTree::Item target, std::string* argument) const;

    // The information button (2215): false with no item or a root selected
    // (the message Msg_SelectCam instead); else the information dialog's texts.
    struct Information {
        std::string title, group, body;
    };
    bool InformationOf(CameraListTree::Item selected, Information* out);

    // The picture-size text of a resolution index.
    static const char* ResolutionText(int resolution);

    CameraListTree::Item connectedRoot() const { return connected_; }
    CameraListTree::Item availableRoot() const { return available_; }

private:
    CameraListTree::Item InsertCamera(int key, CameraListTree::Item after);
    CameraListTree::Item Refresh(bool keep, const CameraRecord* cam, const DiscoveredCamera* found);
    void RefreshLines(CameraListTree::Item item, const CameraRecord& cam, const std::string& address);
    int DetailImage(const CameraRecord& cam);
    std::string MotionText();
    // A configured camera named by an item of the connected side: by its
    // item data, else by its camera item's address line. *item becomes the
    // camera item for a detail line.
    const CameraRecord* CameraOfItem(CameraListTree::Item* item) const;
    void RemoveSelected(CameraListTree::Item selected, CameraListCommands& commands, bool toDiscovered);

    ViewerConfig& store_;
    CameraListTree& tree_;
    CameraListSource& source_;
    CameraListTree::Item connected_ = nullptr;
    CameraListTree::Item available_ = nullptr;
};

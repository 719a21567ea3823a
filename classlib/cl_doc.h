// Documents, views and the template that makes them with their frame: the
// single-document programs' shell. A document holds a program's data, a
// view shows it inside the frame (as the frame's AFX_IDW_PANE_FIRST
// child), and the template creates document, frame and view by their
// runtime classes. Everything here runs on the user-interface thread.
#pragma once

#include "cl_ctrl.h"
#include "cl_ids.h"
#include "cl_wnd.h"

#include <memory>

// A class that can be made by name: DECLARE_DYNCREATE in the class,
// IMPLEMENT_DYNCREATE beside its code, RUNTIME_CLASS to name it.
struct CRuntimeClass {
    const char* m_lpszClassName;
    CCmdTarget* (*m_pfnCreateObject)();
    CCmdTarget* CreateObject() const { return m_pfnCreateObject ? m_pfnCreateObject() : nullptr; }
};

#define RUNTIME_CLASS(theClass) (&theClass::class##theClass)
#define DECLARE_DYNCREATE(theClass)             \
public:                                         \
    static const CRuntimeClass class##theClass; \
    static CCmdTarget* CreateObject();
// baseClass names the class it derives from, for the reader.
#define IMPLEMENT_DYNCREATE(theClass, baseClass)                  \
    CCmdTarget* theClass::CreateObject() { return new theClass; } \
    const CRuntimeClass theClass::class##theClass = {#theClass, &theClass::CreateObject};

class CDocument : public CCmdTarget {
public:
    // A new, empty document; false refuses it.
    virtual BOOL OnNewDocument() { return TRUE; }
};

class CView;

// What a frame needs to make its view: the view's class and its document.
struct CCreateContext {
    const CRuntimeClass* m_pNewViewClass = nullptr;
    CDocument* m_pCurrentDoc = nullptr;
};

class CView : public CWnd {
public:
    CDocument* GetDocument() const { return m_pDocument; }
    // Called once, after the frame is made and before it is shown.
    virtual void OnInitialUpdate() { Invalidate(); }
    // A view made by its frame from a CCreateContext.
    BOOL Create(const char* className, const char* windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                void* context = nullptr) override;
    // Views live on the heap: the object deletes itself after its window.
    void PostNcDestroy() override { delete this; }

private:
    CDocument* m_pDocument = nullptr;
};

// A view that is a report-style list control.
class CListView : public CView {
public:
    CListCtrl& GetListCtrl() { return m_list; }
    BOOL PreCreateWindow(CREATESTRUCTA& cs) override;

protected:
    void PreSubclassWindow() override { m_list.m_hWnd = m_hWnd; }
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    CListCtrl m_list;  // the same window, without owning it
};

// Makes a program's document, its frame (loaded from the resources of the
// template's id: menu, icon, accelerators, title string) and its view.
class CDocTemplate {
public:
    CDocTemplate(UINT resourceId, const CRuntimeClass* documentClass, const CRuntimeClass* frameClass,
                 const CRuntimeClass* viewClass)
        : m_nIDResource(resourceId), m_pDocClass(documentClass), m_pFrameClass(frameClass), m_pViewClass(viewClass)
    {
    }
    virtual ~CDocTemplate() = default;
    // A new document in its frame (path null). The programs of this system
    // keep no documents in files: a path is refused (null).
    virtual CDocument* OpenDocumentFile(const char* path) = 0;

protected:
    UINT m_nIDResource;
    const CRuntimeClass* m_pDocClass;
    const CRuntimeClass* m_pFrameClass;
    const CRuntimeClass* m_pViewClass;
};

// One document at a time, in one frame that becomes the main window.
class CSingleDocTemplate : public CDocTemplate {
public:
    using CDocTemplate::CDocTemplate;
    CDocument* OpenDocumentFile(const char* path) override;

private:
    std::unique_ptr<CDocument> m_document;
};

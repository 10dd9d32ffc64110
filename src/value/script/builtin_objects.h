// The installers of the standard objects, called by the runtime's set-up in
// this order. Each creates its prototype and constructor and adds the
// constructor (or object) to the global object.
#pragma once

class ZRObjectBase;

// Function.prototype (step 1): its four methods and the Function constructor.
void JS_InstallFunction();
// The global functions isNaN ... encodeURIComponent (step 2).
void JS_InstallGlobalFunctions();
// Object.prototype, the Object constructor and its functions (step 3).
void JS_InstallObject();
// String.prototype and the String constructor (step 5).
void JS_InstallString();
void JS_InstallMath();
void JS_InstallBoolean();
void JS_InstallNumber();
void JS_InstallDate();
void JS_InstallRegExp();
void JS_InstallJSON();

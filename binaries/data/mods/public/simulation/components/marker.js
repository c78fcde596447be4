// A component without state or handlers. Its lower-case name makes no
// difference to the order in which the component scripts load (by name with
// the case folded): it loads between Identity.js and Observer.js.
function marker() {}

marker.prototype.Serialize = null;

marker.prototype.Init = function()
{
	NoteCreation("marker", this.entity);
};

Engine.RegisterComponentType(IID_Marker, "marker", marker);

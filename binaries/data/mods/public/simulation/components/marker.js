// A component without state or handlers; its lower-case name sorts after
// every upper-case one.
function marker() {}

marker.prototype.Serialize = null;

marker.prototype.Init = function()
{
	NoteCreation("marker", this.entity);
};

Engine.RegisterComponentType(IID_Marker, "marker", marker);

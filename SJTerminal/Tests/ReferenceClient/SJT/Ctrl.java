// The control fields a script sets for its client.
package SJT;

public class Ctrl {
    public boolean Ready = true;
    public boolean Quit = false;
    public String SyncVars = "";
    public String ClearVars = "";
    public String RemoveLUT = "";
}

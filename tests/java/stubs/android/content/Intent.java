package android.content;

import java.util.HashMap;
import java.util.Map;

/** Stand-in for the platform's intent: an action, a package and extras. */
public class Intent {
    private final String action;
    private String packageName;
    private final Map<String, Object> extras = new HashMap<>();

    public Intent(String action) { this.action = action; }

    public String getAction() { return action; }

    public Intent setPackage(String name) {
        packageName = name;
        return this;
    }

    public String getPackage() { return packageName; }

    public Intent putExtra(String name, Object value) {
        extras.put(name, value);
        return this;
    }

    public boolean getBooleanExtra(String name, boolean otherwise) {
        Object v = extras.get(name);
        return v instanceof Boolean ? (Boolean) v : otherwise;
    }

    @SuppressWarnings("unchecked")
    public <T> T getParcelableExtra(String name) { return (T) extras.get(name); }
}
